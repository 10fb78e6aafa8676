// Which rows of a long scrolled list to draw, and where: the rows in and
// near the viewport, placed by their measured heights (an estimate until a
// row has been drawn once). Heights are kept by the row's key, so a list
// that gains a page or loses a row keeps what it has measured.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { afterNextPaint } from "@/lib/afterPaint";
import { anchorShift, clampedTop, rowsInView, type Layout } from "./virtualRange";

export interface VirtualRows {
  // The drawn rows' indexes, ascending, with their top offsets.
  rows: { index: number; start: number }[];
  totalHeight: number;
  // The ref of each drawn row's element (with data-index set).
  measure: (el: HTMLElement | null) => (() => void) | undefined;
  // Scrolls the least that brings the row fully into view.
  scrollToIndex: (index: number) => void;
}

const NOT_YET = Symbol("not yet painted");

// Whether the list of `keys` now drawn has been painted. The rows out of
// view wait for it: the window's first paint, or a list changed by a typed
// key, builds only the rows it shows, and the others follow once it is on
// screen. A change that keeps the same threads in the same order (a star,
// a read mark) is no new list.
function usePaintedList(keys: string[]): boolean {
  const [list, setList] = useState(keys);
  const same = list === keys || sameKeys(list, keys);
  if (!same) setList(keys);
  const [painted, setPainted] = useState<string[] | typeof NOT_YET>(NOT_YET);
  useEffect(() => afterNextPaint(() => setPainted(list)), [list]);
  return same && painted === list;
}

function sameKeys(a: string[], b: string[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

export function useVirtualRows(opts: {
  scroller: RefObject<HTMLElement | null>;
  keys: string[];
  estimate: number;
  overscan: number;
  // Drawn wherever it is (the row that holds the focus).
  keep: number;
}): VirtualRows {
  const { scroller, keys, estimate, overscan, keep } = opts;
  const heights = useRef(new Map<string, number>());
  const [measured, setMeasured] = useState(0);
  const [view, setView] = useState({ top: 0, height: 0 });

  // Offsets of every row: one pass over the list, redone when a height is learnt.
  const layout = useMemo<Layout>(() => {
    const starts = new Float64Array(keys.length + 1);
    for (let i = 0; i < keys.length; i++) starts[i + 1] = starts[i] + (heights.current.get(keys[i]) ?? estimate);
    return { starts };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [keys, estimate, measured]);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const read = () => setView((v) => (v.top === el.scrollTop && v.height === el.clientHeight ? v : { top: el.scrollTop, height: el.clientHeight }));
    read();
    el.addEventListener("scroll", read, { passive: true });
    const sized = new ResizeObserver(read);
    sized.observe(el);
    return () => {
      el.removeEventListener("scroll", read);
      sized.disconnect();
    };
  }, [scroller]);

  // Rows report their heights as they are drawn and whenever they change.
  const keysNow = useRef(keys);
  keysNow.current = keys;
  const observer = useRef<ResizeObserver | null>(null);
  useEffect(() => () => observer.current?.disconnect(), []);
  const note = useCallback((el: Element) => {
    const key = keysNow.current[Number((el as HTMLElement).dataset.index)];
    const h = el.getBoundingClientRect().height;
    if (key === undefined || h <= 0 || heights.current.get(key) === h) return false;
    heights.current.set(key, h);
    return true;
  }, []);
  const drawnRows = useRef(new Set<HTMLElement>());
  const measure = useCallback(
    (el: HTMLElement | null) => {
      if (!el) return undefined;
      const rows = (observer.current ??= new ResizeObserver((entries) => {
        let changed = false;
        for (const e of entries) if (e.target.isConnected && note(e.target)) changed = true;
        if (changed) setMeasured((n) => n + 1);
      }));
      rows.observe(el);
      drawnRows.current.add(el);
      return () => {
        rows.unobserve(el);
        drawnRows.current.delete(el);
      };
    },
    [note],
  );

  const painted = usePaintedList(keys);
  const height = view.height || estimate * 10;
  // A new list shorter than the old one's scroll offset draws the rows its
  // end shows, not an empty view until the browser's scroll comes back.
  const top = clampedTop(view.top, height, layout.starts[keys.length]);
  const drawn = rowsInView(layout, top, height, painted ? overscan : 0, keep);
  const rows = drawn.map((index) => ({ index, start: layout.starts[index] }));
  // Rows just drawn are measured before the browser paints them, and placed
  // again at once where their heights differ from the estimate (a row
  // without a snippet is shorter): the observer alone would report them
  // after the paint, and the rows below would move on screen.
  const drawnKey = drawn.join(" ");
  useLayoutEffect(() => {
    let changed = false;
    for (const el of drawnRows.current) if (el.isConnected && note(el)) changed = true;
    if (changed) setMeasured((n) => n + 1);
  }, [note, layout, drawnKey]);
  const totalHeight = layout.starts[keys.length];

  // Rows placed anew in the same list (heights learnt of rows drawn above
  // the view once the list was painted) move the view with them, so that
  // the rows on screen stay where they were drawn.
  const placed = useRef<{ keys: string[]; layout: Layout } | null>(null);
  useLayoutEffect(() => {
    const before = placed.current;
    placed.current = { keys, layout };
    const el = scroller.current;
    if (!el || !before || before.keys !== keys || before.layout === layout) return;
    const shift = anchorShift(before.layout, layout, el.scrollTop);
    if (shift === 0) return;
    el.scrollTop += shift;
    setView({ top: el.scrollTop, height: el.clientHeight });
  }, [scroller, keys, layout]);

  const layoutNow = useRef(layout);
  layoutNow.current = layout;
  const scrollToIndex = useCallback(
    (index: number) => {
      const el = scroller.current;
      const { starts } = layoutNow.current;
      if (!el || index < 0 || index + 1 >= starts.length) return;
      const top = starts[index];
      const bottom = starts[index + 1];
      if (top < el.scrollTop) el.scrollTop = top;
      else if (bottom > el.scrollTop + el.clientHeight) el.scrollTop = bottom - el.clientHeight;
      setView({ top: el.scrollTop, height: el.clientHeight });
    },
    [scroller],
  );

  return { rows, totalHeight, measure, scrollToIndex };
}
