// The kit's focus ring, shown on every focusable control when it is reached
// from the keyboard: around a control, or inside the edges of a full-width
// row or panel (where an outer ring would be clipped by its neighbours).
export const focusRing =
  "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-1 focus-visible:ring-offset-background";
export const focusRingInset = "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring";
