// The shared implementation of IDrawableObject: each object's chain of draw methods and each
// class's table of type draw methods, with the type dispatcher that joins the two.
#pragma once

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "orvexqdw/drawable.h"
#include "platform/com_ptr.h"

namespace model {

// Per-object draw state, kept small: an object that never gets a draw method of its own holds
// no list (its list is just the class's type dispatcher).
struct DrawState {
  std::unique_ptr<std::vector<DrawMethod>> methods;
  int objectPosition = -1;
  int typePosition = -1;
};

// Implements IDrawableObject for Impl on top of Interface (IDrawableObject or one derived
// from it). Type draw methods are shared by all instances of Impl and only of Impl.
template <class Impl, class Interface>
class Drawable : public Interface {
 public:
  using ComInterface = Interface;

  HRESULT STDMETHODCALLTYPE Draw(IDrawObject* inDrawObject) override {
    bool started = false;
    if (draw_.objectPosition == -1) {
      draw_.objectPosition = static_cast<int>(MethodCount()) - 1;
      started = true;
    }
    int i = draw_.objectPosition;
    if (i > 0) draw_.objectPosition = i - 1;
    // A list emptied by RemoveObjectDrawMethod, or a position left past its end, draws nothing.
    if (i >= 0 && static_cast<std::size_t>(i) < MethodCount()) MethodAt(i)(Self(), inDrawObject);
    if (started) draw_.objectPosition = -1;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE AddTypeDrawMethod(DrawMethod inDrawMethod, IDrawObject* inDrawObject) override {
    TypeTable()[inDrawObject].push_back(inDrawMethod);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE RemoveTypeDrawMethod(DrawMethod inDrawMethod, IDrawObject* inDrawObject) override {
    auto& table = TypeTable();
    auto it = table.find(inDrawObject);
    if (it == table.end()) return E_FAIL;
    auto& list = it->second;
    if (auto m = std::find(list.begin(), list.end(), inDrawMethod); m != list.end()) list.erase(m);
    if (list.empty()) table.erase(it);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE AddObjectDrawMethod(DrawMethod inDrawMethod) override {
    Materialize().push_back(inDrawMethod);
    draw_.objectPosition = -1;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE RemoveObjectDrawMethod(DrawMethod inDrawMethod) override {
    auto& list = Materialize();
    if (auto m = std::find(list.begin(), list.end(), inDrawMethod); m != list.end()) list.erase(m);
    // The position becomes the last index, as the legacy component left it, not -1.
    draw_.objectPosition = static_cast<int>(list.size()) - 1;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetCurrentDrawMethodIndex(int* outDrawMethodIndex) override {
    if (!outDrawMethodIndex) return E_POINTER;
    *outDrawMethodIndex = draw_.typePosition;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetCurrentDrawMethodIndex(int inDrawMethodIndex) override {
    draw_.typePosition = inDrawMethodIndex;
    return S_OK;
  }

  // The type dispatcher of Impl: runs the type chain of the draw object, if it has one.
  static void QDW_STDCALL TypeDispatcher(IDrawableObject* object, IDrawObject* drawObject) {
    auto& table = TypeTable();
    auto it = table.find(drawObject);
    if (it == table.end()) return;
    int p = -1;
    object->GetCurrentDrawMethodIndex(&p);
    bool started = false;
    if (p == -1) {
      p = static_cast<int>(it->second.size()) - 1;
      object->SetCurrentDrawMethodIndex(p);
      started = true;
    }
    object->SetCurrentDrawMethodIndex(p - 1);
    // A position that no longer names a method (the list shrank meanwhile) ends the chain.
    if (p >= 0 && static_cast<std::size_t>(p) < it->second.size()) {
      DrawMethod method = it->second[static_cast<std::size_t>(p)];
      method(object, drawObject);
    }
    object->SetCurrentDrawMethodIndex(started ? -1 : p);
  }

 protected:
  IDrawableObject* Self() { return static_cast<IDrawableObject*>(static_cast<Interface*>(this)); }

 private:
  using Table = std::unordered_map<IDrawObject*, std::vector<DrawMethod>>;
  static Table& TypeTable() {
    static Table table;  // one per class, for the life of the module
    return table;
  }
  std::size_t MethodCount() const { return draw_.methods ? draw_.methods->size() : 1; }
  DrawMethod MethodAt(int i) const {
    return draw_.methods ? (*draw_.methods)[static_cast<std::size_t>(i)] : &TypeDispatcher;
  }
  std::vector<DrawMethod>& Materialize() {
    if (!draw_.methods) draw_.methods = std::make_unique<std::vector<DrawMethod>>(1, &TypeDispatcher);
    return *draw_.methods;
  }

  DrawState draw_;
};

}  // namespace model
