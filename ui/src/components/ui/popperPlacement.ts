// Radix places floating content (menus, popovers, a select's list) with a
// transform on its wrapper. WebKitGTK's accessibility boxes apply that
// transform to the content's inner boxes once more, so a screen reader is
// told of items where they are not, and a click at the centre it reports
// misses. The wrapper is placed by left and top instead, whenever Radix
// moves it.
const TRANSLATE = /^translate\((-?[\d.]+)px,\s*(-?[\d.]+)px\)$/;

function placeByOffsets(wrapper: HTMLElement): () => void {
  const apply = () => {
    const at = TRANSLATE.exec(wrapper.style.transform);
    if (!at) return; // not placed yet, or placed already
    wrapper.style.left = `${at[1]}px`;
    wrapper.style.top = `${at[2]}px`;
    wrapper.style.transform = "none";
  };
  apply();
  const moves = new MutationObserver(apply);
  moves.observe(wrapper, { attributes: true, attributeFilter: ["style"] });
  return () => moves.disconnect();
}

// The ref for a Radix popper's content element.
export function popperContentRef(content: HTMLElement | null): (() => void) | undefined {
  const wrapper = content?.parentElement;
  if (!wrapper?.hasAttribute("data-radix-popper-content-wrapper")) return undefined;
  return placeByOffsets(wrapper);
}
