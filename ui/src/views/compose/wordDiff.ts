// A word-level difference between two texts, for showing grammar fixes.
import { countText } from "@/lib/plural";

export type DiffKind = "same" | "del" | "add";

export interface Segment {
  text: string;
  kind: DiffKind;
}

export const MAX_DIFF_CELLS = 4_000_000;

function tokens(text: string): string[] {
  return text.match(/\s+|\S+/g) ?? [];
}

export function wordDiff(a: string, b: string): Segment[] {
  const ta = tokens(a);
  const tb = tokens(b);
  if (ta.length * tb.length > MAX_DIFF_CELLS) return [{ text: b, kind: "add" }];
  const n = ta.length;
  const m = tb.length;
  const w = m + 1;
  const cell = new Uint32Array((n + 1) * w);
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      cell[i * w + j] =
        ta[i] === tb[j] ? 1 + cell[(i + 1) * w + j + 1] : Math.max(cell[(i + 1) * w + j], cell[i * w + j + 1]);
    }
  }
  const out: Segment[] = [];
  const push = (text: string, kind: DiffKind) => {
    const last = out[out.length - 1];
    if (last && last.kind === kind) last.text += text;
    else out.push({ text, kind });
  };
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (ta[i] === tb[j]) {
      push(ta[i], "same");
      i++;
      j++;
    } else if (cell[(i + 1) * w + j] >= cell[i * w + j + 1]) {
      push(ta[i++], "del");
    } else {
      push(tb[j++], "add");
    }
  }
  while (i < n) push(ta[i++], "del");
  while (j < m) push(tb[j++], "add");
  return out;
}

// "1 pakeitimas", "3 pakeitimai": the number of added segments.
export function changeCount(segments: Segment[]): string {
  const n = segments.filter((s) => s.kind === "add").length;
  return countText(n, ["pakeitimas", "pakeitimai", "pakeitimų"]);
}
