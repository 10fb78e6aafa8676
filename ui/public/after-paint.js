// With the window's copy of its start in the document (the window puts it
// there), the page's script starts only once that copy is on screen: the
// engine could otherwise run the script before its first paint, and the
// copy would show no earlier than the script's own first render. A page
// that gets no frame runs it soon all the same.
(() => {
  const entry = document.currentScript && document.currentScript.dataset.entry;
  if (!entry) return;
  let started = false;
  const start = () => {
    if (started) return;
    started = true;
    const script = document.createElement("script");
    script.type = "module";
    script.crossOrigin = "";
    script.src = entry;
    document.head.append(script);
  };
  requestAnimationFrame(() => setTimeout(start, 0));
  setTimeout(start, 1000);
})();
