// starts[i] is the top of row i and starts[n] the height of all n rows.
export interface Layout {
  starts: Float64Array;
}

// The first row whose bottom lies below `y` (n when none does).
function rowAt(starts: Float64Array, y: number): number {
  let lo = 0;
  let hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (starts[mid + 1] <= y) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The rows to draw for a viewport of `height` scrolled to `top`: those it
// shows, `overscan` more on each side, and the row `keep` wherever it is
// (when it exists). Ascending.
export function rowsInView(layout: Layout, top: number, height: number, overscan: number, keep: number): number[] {
  const { starts } = layout;
  const n = starts.length - 1;
  if (n <= 0) return [];
  const first = Math.max(0, Math.min(rowAt(starts, top), n - 1) - overscan);
  const last = Math.min(n - 1, rowAt(starts, top + height) + overscan);
  const rows: number[] = [];
  if (keep >= 0 && keep < first) rows.push(keep);
  for (let i = first; i <= last; i++) rows.push(i);
  if (keep > last && keep < n) rows.push(keep);
  return rows;
}

// How far the view scrolled to `top` must move so that the row at its top
// stays where it was on screen once the rows have been placed anew by
// `after` (heights learnt, most often of rows drawn above the view).
export function anchorShift(before: Layout, after: Layout, top: number): number {
  const n = before.starts.length - 1;
  if (n <= 0 || top <= 0 || after.starts.length !== before.starts.length) return 0;
  const i = Math.min(rowAt(before.starts, top), n - 1);
  return after.starts[i] - before.starts[i];
}

// Where a view of `height` scrolled to `top` stands over rows of `total`
// height: a list grown shorter than its scroll offset is scrolled back by
// the browser to show its end, and the rows drawn are those that will show.
export function clampedTop(top: number, height: number, total: number): number {
  return Math.max(0, Math.min(top, total - height));
}
