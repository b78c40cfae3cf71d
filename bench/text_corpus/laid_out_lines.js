// Writes the page's text as laid out: one entry per visual line of a column,
// "top<TAB>bottom<TAB>left<TAB>text" in page pixels, into <pre id="laid-out-lines">,
// and the page's height into the title. Runs a while after the page has
// loaded, once the page's own scripts have laid it out (the sidebar's width).
// The window must hold the whole page: characters are tested for being seen
// (not clipped, not covered) where they are drawn.
addEventListener('load', () => setTimeout(() => {
  const fragments = [];
  const visible = (element) => {
    for (let e = element; e; e = e.parentElement) {
      const style = getComputedStyle(e);
      if (style.display === 'none' || style.visibility !== 'visible' || style.opacity === '0') return null;
    }
    let clip = {left: -1e9, top: -1e9, right: 1e9, bottom: 1e9};
    for (let e = element; e && e !== document.documentElement; e = e.parentElement) {
      if (getComputedStyle(e).overflowX === 'visible' && getComputedStyle(e).overflowY === 'visible') continue;
      const r = e.getBoundingClientRect();
      clip = {left: Math.max(clip.left, r.left), top: Math.max(clip.top, r.top),
              right: Math.min(clip.right, r.right), bottom: Math.min(clip.bottom, r.bottom)};
    }
    return clip;
  };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  for (let node; (node = walker.nextNode());) {
    const parent = node.parentElement;
    if (!parent || ['SCRIPT', 'STYLE', 'NOSCRIPT', 'TEXTAREA'].includes(parent.tagName)) continue;
    if (parent.closest('#laid-out-lines')) continue;
    const clip = visible(parent);
    const cell = parent.closest('td, th');
    if (!clip) continue;
    let fragment = null;
    for (let i = 0; i < node.data.length; ++i) {
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      const rects = range.getClientRects();
      if (!rects.length) continue;
      const r = rects[0];
      if (r.height === 0) continue;
      const inside = r.left >= clip.left - 0.5 && r.right <= clip.right + 0.5 &&
                     r.top >= clip.top - 0.5 && r.bottom <= clip.bottom + 0.5;
      if (!inside) continue;
      const seen = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      if (!seen || !(seen === parent || seen.contains(parent) || parent.contains(seen))) continue;
      const ch = /\s/.test(node.data[i]) ? ' ' : node.data[i];
      if (ch === ' ' && r.width === 0) continue;
      if (fragment && Math.abs(r.top - fragment.top) < 1 && r.left >= fragment.right - 1) {
        fragment.text += ch;
        fragment.right = r.right;
        fragment.bottom = Math.max(fragment.bottom, r.bottom);
      } else {
        fragment = {top: r.top, bottom: r.bottom, left: r.left, right: r.right, text: ch, cell};
        fragments.push(fragment);
      }
    }
  }
  // A visual line of a column: fragments left to right, each starting within
  // an em after the one before at the same height, and in the same table cell.
  fragments.sort((a, b) => a.left - b.left);
  const lines = [];
  for (const f of fragments) {
    const em = f.bottom - f.top, middle = (f.top + f.bottom) / 2;
    let best = null;
    for (const line of lines) {
      const gap = f.left - line.right;
      if (gap < -1 || gap > em || line.cell !== f.cell) continue;
      if (Math.abs(middle - (line.top + line.bottom) / 2) > Math.min(em, line.bottom - line.top) / 2) continue;
      if (!best || gap < f.left - best.right) best = line;
    }
    if (!best) {
      lines.push({...f});
      continue;
    }
    if (f.left - best.right > em / 4 && !best.text.endsWith(' ') && !f.text.startsWith(' ')) best.text += ' ';
    best.text += f.text;
    best.right = f.right;
    best.top = Math.min(best.top, f.top);
    best.bottom = Math.max(best.bottom, f.bottom);
  }
  lines.sort((a, b) => a.top - b.top || a.left - b.left);
  const out = lines.map(l => [Math.round(l.top + scrollY), Math.round(l.bottom + scrollY), Math.round(l.left),
                              l.text.replace(/\s+/g, ' ').trim()])
                   .filter(l => l[3] !== '')
                   .map(l => l.join('\t')).join('\n');
  const pre = document.createElement('pre');
  pre.id = 'laid-out-lines';
  pre.style.display = 'none';
  pre.textContent = '\n' + out + '\n';
  document.body.appendChild(pre);
  document.title = 'height ' + document.documentElement.scrollHeight;
}, 500));
