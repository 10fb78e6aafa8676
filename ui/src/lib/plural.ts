// Lithuanian agreement of a count with its noun: 1, 21, 101 take the first
// form ("laiškas"); 2–9, 22–29 the second ("laiškai"); 0, 10–20, 30 the
// third ("laiškų").
export type PluralForms = readonly [one: string, few: string, many: string];

export function pluralForm(n: number, forms: PluralForms): string {
  const tens = Math.abs(n) % 100;
  const units = Math.abs(n) % 10;
  if (units === 1 && tens !== 11) return forms[0];
  if (units >= 2 && (tens < 12 || tens > 19)) return forms[1];
  return forms[2];
}

export function countText(n: number, forms: PluralForms): string {
  return `${n} ${pluralForm(n, forms)}`;
}

export const MESSAGE_FORMS: PluralForms = ["laiškas", "laiškai", "laiškų"];
