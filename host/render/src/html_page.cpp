/*
 * Builds the text of a viewer page in pieces, to be joined as HtmlHead, then HtmlSheetStart, the
 * sheet's SVG and HtmlSheetEnd for each sheet, then HtmlTail. Tags opened by one piece are closed
 * by a later one, so the order is fixed. The pieces share no variables and agree only through ids,
 * classes and data attributes, which the style and script look up: a renamed one must change in
 * all of them. In the browser the script makes a tab per sheet and a checkbox per layer name, then
 * shows the first sheet.
 */
#include "html_page.h"

#include "host/render/svg_canvas.h"

namespace qdw::host {
namespace {

// Sheets are stacked in the stage and hidden until the script gives one the class shown. Text of
// class t is transparent yet selectable, and the script starts no drag on text so that selecting
// works. The raw string ends at the first closing parenthesis followed by a double quote, so
// neither this text nor the script's may contain that pair.
constexpr const char* kStyle = R"(<style>
html,body{margin:0;height:100%;font:13px sans-serif}
body{display:flex;flex-direction:column}
#bar{display:flex;flex-wrap:wrap;gap:4px 12px;align-items:center;padding:4px 6px;background:#e8e8e8;border-bottom:1px solid #bbb}
#tabs button{border:1px solid #999;background:#f4f4f4;padding:3px 10px;cursor:pointer}
#tabs button.active{background:#fff;font-weight:bold}
#layers label{margin-right:8px;white-space:nowrap}
#stage{flex:1;position:relative;overflow:hidden;background:#777}
.sheet{position:absolute;inset:0;display:none}
.sheet.shown{display:block}
.sheet>svg{width:100%;height:100%;display:block;cursor:grab}
text.t{fill:transparent;stroke:none;white-space:pre}
text.t::selection{fill:transparent;background:rgba(0,110,255,.35)}
rect.link{fill:transparent;stroke:none;pointer-events:all;cursor:pointer}
rect.link:hover{fill:rgba(0,110,255,.12)}
</style>
)";

// Views are zoomed by the SVG's viewBox; links lead to "sheetN/viewM" and frame the view's
// drawing (its 2-D groups, which carry layers: a clipped 3-D model measures unclipped); layers
// switch the groups that carry them.
constexpr const char* kScript = R"(<script>
(function () {
  'use strict';
  const sheets = Array.from(document.querySelectorAll('.sheet'));
  const tabs = document.getElementById('tabs');
  const layerBar = document.getElementById('layers');
  const hidden = new Set();
  const home = new Map();
  let current = -1;
  const svgOf = (i) => sheets[i].querySelector('svg');
  const box = (svg) => svg.viewBox.baseVal;
  function setBox(svg, x, y, w, h) {
    if (!(w > 0) || !(h > 0) || !isFinite(x + y + w + h)) return;
    svg.setAttribute('viewBox', x + ' ' + y + ' ' + w + ' ' + h);
  }
  function linkAreas(svg) {
    if (svg.dataset.links) return;
    svg.dataset.links = '1';
    svg.querySelectorAll('g[data-link]').forEach(function (g) {
      const b = g.getBBox();
      const r = document.createElementNS('http://www.w3.org/2000/svg', 'rect');
      const pad = Math.max(b.width, b.height) * 0.05 + 1;
      r.setAttribute('class', 'link');
      r.setAttribute('x', b.x - pad); r.setAttribute('y', b.y - pad);
      r.setAttribute('width', b.width + 2 * pad); r.setAttribute('height', b.height + 2 * pad);
      r.setAttribute('data-link', g.dataset.link);
      const title = document.createElementNS('http://www.w3.org/2000/svg', 'title');
      title.textContent = 'Go to ' + g.dataset.link;
      r.appendChild(title);
      r.addEventListener('click', function (e) { e.stopPropagation(); follow(g.dataset.link); });
      svg.appendChild(r);
    });
  }
  function show(i) {
    if (i < 0 || i >= sheets.length) return;
    sheets.forEach(function (s, k) {
      s.classList.toggle('shown', k === i);
      tabs.children[k].classList.toggle('active', k === i);
    });
    current = i;
    linkAreas(svgOf(i));
  }
  function follow(link) {
    const parts = String(link).toLowerCase().split('/');
    const i = sheets.findIndex(function (s) { return s.dataset.sheet === parts[0]; });
    if (i < 0) return;
    show(i);
    const svg = svgOf(i);
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    let groups = Array.from(svg.querySelectorAll('g[data-view][data-layer]'));
    if (!groups.some(function (g) { return g.dataset.view === parts[1]; }))
      groups = Array.from(svg.querySelectorAll('g[data-view]'));
    groups.forEach(function (g) {
      if (g.dataset.view !== parts[1] || g.style.display === 'none') return;
      const b = g.getBBox();
      if (!(b.width > 0 || b.height > 0)) return;
      x0 = Math.min(x0, b.x); y0 = Math.min(y0, b.y);
      x1 = Math.max(x1, b.x + b.width); y1 = Math.max(y1, b.y + b.height);
    });
    if (x0 > x1) return;
    const pad = Math.max(x1 - x0, y1 - y0) * 0.08;
    setBox(svg, x0 - pad, y0 - pad, x1 - x0 + 2 * pad, y1 - y0 + 2 * pad);
  }
  function zoom(svg, factor, cx, cy) {
    const b = box(svg);
    if (cx === undefined) { cx = b.x + b.width / 2; cy = b.y + b.height / 2; }
    setBox(svg, cx - (cx - b.x) * factor, cy - (cy - b.y) * factor, b.width * factor, b.height * factor);
  }
  function pan(svg, dx, dy) {
    const b = box(svg);
    setBox(svg, b.x + dx * b.width, b.y + dy * b.height, b.width, b.height);
  }
  function toUser(svg, e) {
    const p = svg.createSVGPoint();
    p.x = e.clientX; p.y = e.clientY;
    return p.matrixTransform(svg.getScreenCTM().inverse());
  }
  sheets.forEach(function (s, i) {
    const b = document.createElement('button');
    b.textContent = s.dataset.name;
    b.addEventListener('click', function () { show(i); });
    tabs.appendChild(b);
    const svg = svgOf(i);
    const v = box(svg);
    home.set(svg, [v.x, v.y, v.width, v.height]);
    svg.removeAttribute('width');
    svg.removeAttribute('height');
    svg.addEventListener('wheel', function (e) {
      e.preventDefault();
      const p = toUser(svg, e);
      zoom(svg, e.deltaY > 0 ? 1.2 : 1 / 1.2, p.x, p.y);
    }, {passive: false});
    let drag = null;
    svg.addEventListener('mousedown', function (e) {
      if (e.button !== 0 || e.target.closest('text')) return;
      drag = toUser(svg, e);
    });
    window.addEventListener('mousemove', function (e) {
      if (!drag || current !== i) return;
      const p = toUser(svg, e);
      const b = box(svg);
      setBox(svg, b.x + drag.x - p.x, b.y + drag.y - p.y, b.width, b.height);
    });
    window.addEventListener('mouseup', function () { drag = null; });
  });
  const layers = new Set();
  document.querySelectorAll('g[data-layer]').forEach(function (g) { layers.add(g.dataset.layer); });
  Array.from(layers).sort().forEach(function (name) {
    const label = document.createElement('label');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.checked = true;
    box.dataset.layer = name;
    box.addEventListener('change', function () {
      if (box.checked) hidden.delete(name); else hidden.add(name);
      document.querySelectorAll('g[data-layer]').forEach(function (g) {
        g.style.display = hidden.has(g.dataset.layer) ? 'none' : '';
      });
    });
    label.appendChild(box);
    label.appendChild(document.createTextNode(' ' + name));
    layerBar.appendChild(label);
  });
  document.addEventListener('keydown', function (e) {
    if (current < 0 || e.target.tagName === 'INPUT') return;
    const svg = svgOf(current);
    const keys = {
      '+': function () { zoom(svg, 1 / 1.25); }, '=': function () { zoom(svg, 1 / 1.25); },
      '-': function () { zoom(svg, 1.25); },
      'ArrowLeft': function () { pan(svg, -0.1, 0); }, 'ArrowRight': function () { pan(svg, 0.1, 0); },
      'ArrowUp': function () { pan(svg, 0, -0.1); }, 'ArrowDown': function () { pan(svg, 0, 0.1); },
      '0': function () { const h = home.get(svg); setBox(svg, h[0], h[1], h[2], h[3]); },
      'PageDown': function () { show((current + 1) % sheets.length); },
      'PageUp': function () { show((current + sheets.length - 1) % sheets.length); },
    };
    if (keys[e.key]) { keys[e.key](); e.preventDefault(); }
  });
  window.qdwViewer = {show: show, follow: follow, current: function () { return current; }};
  show(0);
})();
</script>
)";

}  // namespace

// Leaves body and the stage div open for the sheets; HtmlTail closes both. Only names[0] is used,
// for the title: tab labels come from each sheet's data-name.
std::string HtmlHead(const std::vector<std::string>& names) {
  std::string title = names.empty() ? "drawing" : XmlEscaped(names[0]);
  // The policy blocks fetches other than data: images, so pictures in the sheets must be embedded,
  // and a font or script given by address would not load. It stands ahead of the style because a
  // policy in a meta element does not cover what precedes it.
  std::string head = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                     "style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:\">\n"
                     "<title>" + title + "</title>\n";
  head += kStyle;
  // The tabs span must start empty: show() pairs tabs.children[k] with sheet k, so an extra
  // element before the buttons would mark the wrong tab.
  head += "</head>\n<body>\n<div id=\"bar\"><span id=\"tabs\"></span><span id=\"layers\"></span></div>\n<div id=\"stage\">\n";
  return head;
}

// An svg with a viewBox must follow inside this div: the script reads it at load as the view that
// key 0 returns to, and a sheet lacking an svg would stop the script before any sheet is shown.
std::string HtmlSheetStart(std::size_t index, const std::string& name) {
  // The script lowers a link's case before comparing, so data-sheet must be lower case: with index
  // 2, the link Sheet2/View1 becomes sheet2 and view1, opens this div and zooms to its groups
  // whose data-view is view1.
  return "<div class=\"sheet\" data-sheet=\"sheet" + std::to_string(index) + "\" data-name=\"" + XmlEscaped(name) + "\">\n";
}

// Without this the next sheet would nest in this one and be hidden along with it.
std::string HtmlSheetEnd() { return "</div>\n"; }

// The script looks up the bar and sheets as soon as it is parsed, so it must come after them. Link
// rectangles are added when a sheet is first shown, since getBBox needs a displayed group to
// measure. Zooming scales the viewBox about a fixed point: from 0 0 100 80 with the pointer at
// 25,20, a wheel step of 1.2 gives -5 -4 120 96. With no sheets, current stays -1 and keys do
// nothing.
std::string HtmlTail() { return std::string("</div>\n") + kScript + "</body>\n</html>\n"; }

}  // namespace qdw::host
