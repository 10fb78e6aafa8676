const UNITS = ["KB", "MB", "GB"];

// 1536 → "1,5 KB", 15360 → "15 KB": one decimal (with a comma) below 10.
export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${Math.round(bytes)} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const text = value < 10 ? value.toFixed(1).replace(".", ",") : String(Math.round(value));
  return `${text} ${UNITS[unit]}`;
}
