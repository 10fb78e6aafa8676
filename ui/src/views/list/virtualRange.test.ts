import { describe, expect, test } from "vitest";
import { anchorShift, clampedTop, rowsInView } from "./virtualRange";

const layout = (heights: number[]) => {
  const starts = new Float64Array(heights.length + 1);
  heights.forEach((h, i) => (starts[i + 1] = starts[i] + h));
  return { starts };
};
const even = (n: number) => layout(Array(n).fill(10));

describe("rowsInView", () => {
  test.each([
    ["the top of a long list", even(1000), 0, 35, 0, -1, [0, 1, 2, 3]],
    ["a row cut by the top edge is drawn", even(1000), 15, 20, 0, -1, [1, 2, 3]],
    ["a row starting exactly at the bottom edge is drawn", even(1000), 0, 30, 0, -1, [0, 1, 2, 3]],
    ["overscan on both sides, bounded by the ends", even(6), 20, 10, 2, -1, [0, 1, 2, 3, 4, 5]],
    ["the kept row above the range comes first", even(1000), 500, 20, 0, 3, [3, 50, 51, 52]],
    ["the kept row below the range comes last", even(1000), 0, 20, 0, 900, [0, 1, 2, 900]],
    ["a kept row inside the range is not repeated", even(1000), 0, 20, 0, 1, [0, 1, 2]],
    ["a kept row past the end is ignored", even(3), 0, 100, 0, 7, [0, 1, 2]],
    ["scrolled past the end shows the last rows", even(10), 500, 20, 1, -1, [8, 9]],
    ["uneven heights", layout([100, 5, 5, 5, 100, 5]), 104, 12, 0, -1, [1, 2, 3, 4]],
    ["an empty list", even(0), 0, 100, 5, 0, []],
  ])("%s", (_name, l, top, height, overscan, keep, want) => {
    expect(rowsInView(l, top, height, overscan, keep)).toEqual(want);
  });

  test("ten thousand rows draw as few as two hundred", () => {
    const small = rowsInView(even(200), 1000, 600, 20, -1);
    const large = rowsInView(even(10_000), 1000, 600, 20, -1);
    expect(large).toEqual(small);
  });
});

describe("anchorShift", () => {
  test.each([
    ["rows above the view grew: the view follows them", layout([10, 10, 10, 10]), layout([30, 20, 10, 10]), 25, 30],
    ["rows above the view shrank", layout([50, 50, 10, 10]), layout([20, 20, 10, 10]), 105, -60],
    ["only rows at and below the top row changed: nothing moves", layout([10, 10, 10, 10]), layout([10, 10, 40, 40]), 20, 0],
    ["the row cut by the top edge keeps its own top", layout([10, 10, 10]), layout([15, 10, 10]), 14, 5],
    ["at the top of the list nothing moves", layout([10, 10]), layout([40, 10]), 0, 0],
    ["another list of another length is not followed", layout([10, 10, 10]), layout([40, 10]), 15, 0],
    ["an empty list", layout([]), layout([]), 10, 0],
  ])("%s", (_name, before, after, top, want) => {
    expect(anchorShift(before, after, top)).toBe(want);
  });
});

describe("clampedTop", () => {
  test.each([
    ["inside the list", 100, 50, 1000, 100],
    ["a list now shorter than the offset shows its end", 4400, 650, 2760, 2110],
    ["a list shorter than the view stands at its top", 4400, 650, 300, 0],
    ["at the very end", 350, 650, 1000, 350],
  ])("%s", (_name, top, height, total, want) => {
    expect(clampedTop(top, height, total)).toBe(want);
  });
});
