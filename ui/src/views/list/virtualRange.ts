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
