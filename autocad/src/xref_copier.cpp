#include "xref_copier.h"

#include <algorithm>

#include "autocad/host/api/arx.h"
#include "platform/files.h"

namespace acad {

namespace {

// The resolved nodes below node 0, depth first in edge order. Each node is visited once, so
// drawings that refer to each other end the walk; node 0 is the drawing itself.
std::vector<const AcDbXrefGraphNode*> TakenNodes(const AcDbXrefGraph& graph) {
  std::vector<const AcDbXrefGraphNode*> taken, visited;
  if (graph.numNodes() == 0) return taken;
  std::vector<const AcDbXrefGraphNode*> stack{graph.node(0)};
  visited.push_back(graph.node(0));
  // An explicit stack of (node, next edge) keeps deep graphs off the call stack.
  std::vector<int> nextEdge{0};
  while (!stack.empty()) {
    const AcDbXrefGraphNode* node = stack.back();
    const int edge = nextEdge.back()++;
    if (edge >= node->numOut()) {
      stack.pop_back();
      nextEdge.pop_back();
      continue;
    }
    const AcDbXrefGraphNode* next = node->out(edge);
    if (!next || std::find(visited.begin(), visited.end(), next) != visited.end()) continue;
    visited.push_back(next);
    if (next->xrefStatus() == AcDb::kXrfResolved) taken.push_back(next);
    stack.push_back(next);
    nextEdge.push_back(0);
  }
  return taken;
}

}  // namespace

XrefCopier::XrefCopier(std::string drawingPath, std::string folder, std::string drawingCopy)
    : drawingPath_(std::move(drawingPath)), folder_(std::move(folder)), drawingCopy_(std::move(drawingCopy)) {}

XrefCopier::~XrefCopier() {
  for (const std::string& copy : copies_) platform::DeleteFileA(copy.c_str());
}

void XrefCopier::CopyXrefs() {
  AcDbXrefGraph graph;
  if (acedGetCurDwgXrefGraph(graph, false) != Acad::eOk) return;
  const std::string drawingFolder = platform::SplitPath(drawingPath_).folder;
  for (const AcDbXrefGraphNode* node : TakenNodes(graph)) {
    const std::string name = node->name();
    if (name.empty()) continue;
    if (platform::FileExists(name)) found_.push_back(name);
    if (const std::string beside = drawingFolder + name + ".DWG"; platform::FileExists(beside)) found_.push_back(beside);
  }
  for (const std::string& file : found_) {
    // Only the file's own name is kept, so a name reaching elsewhere through ".." or an
    // absolute path still lands in the folder of the copies.
    const platform::PathParts parts = platform::SplitPath(file);
    const std::string own = parts.name + parts.extension;
    if (own.empty() || own == "." || own == "..") continue;
    const std::string copy = folder_ + own;
    // Neither the published drawing nor the xref itself (when it lies in that folder already)
    // may be replaced, and so later deleted.
    if (copy == drawingCopy_ || platform::IsSameFile(copy, drawingCopy_) || platform::IsSameFile(copy, file)) continue;
    if (platform::CopyFileA(file.c_str(), copy.c_str(), FALSE) &&
        std::find(copies_.begin(), copies_.end(), copy) == copies_.end())
      copies_.push_back(copy);
  }
}

}  // namespace acad
