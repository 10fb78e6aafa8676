// Runs `fn` once the next frame has been painted: a timer set from an
// animation frame runs after that frame's paint. Returns what cancels it.
export function afterNextPaint(fn: () => void): () => void {
  let timer: number | undefined;
  const frame = requestAnimationFrame(() => {
    timer = window.setTimeout(fn, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    window.clearTimeout(timer);
  };
}
