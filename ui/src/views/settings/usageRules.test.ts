import { describe, expect, test } from "vitest";
import { compactCount, dayBars, dayKeys, featureName, modelsLine, money, usageLine } from "./usageRules";

const row = (key: string, calls: number, tokens = 0) => ({ key, calls, input_tokens: tokens, output_tokens: 0, cost_usd: 0, errors: 0 });

describe("usage figures", () => {
  test.each([
    [0, "0"],
    [999, "999"],
    [1000, "1,0 k"],
    [1234, "1,2 k"],
    [999_949, "999,9 k"],
    [1_000_000, "1,0 M"],
    [2_500_000, "2,5 M"],
  ])("compact count %d → %s", (n, text) => expect(compactCount(n)).toBe(text));

  test.each([
    [0, "0 $"],
    [0.004, "<0,01 $"],
    [0.01, "0,01 $"],
    [1.5, "1,50 $"],
    [12.345, "12,35 $"],
  ])("money %d → %s", (usd, text) => expect(money(usd)).toBe(text));

  test("day keys step by calendar days, also over both clock changes", () => {
    // Vilnius: summer time starts 2026-03-29, ends 2026-10-25.
    expect(dayKeys(new Date(2026, 2, 30, 0, 30), 3)).toEqual(["2026-03-28", "2026-03-29", "2026-03-30"]);
    expect(dayKeys(new Date(2026, 2, 30, 23, 30), 3)).toEqual(["2026-03-28", "2026-03-29", "2026-03-30"]);
    expect(dayKeys(new Date(2026, 9, 26, 23, 30), 3)).toEqual(["2026-10-24", "2026-10-25", "2026-10-26"]);
    expect(dayKeys(new Date(2026, 9, 26, 0, 30), 3)).toEqual(["2026-10-24", "2026-10-25", "2026-10-26"]);
    expect(dayKeys(new Date(2027, 0, 2, 12), 3)).toEqual(["2026-12-31", "2027-01-01", "2027-01-02"]);
    expect(dayKeys(new Date(2026, 11, 16, 10), 30)).toHaveLength(30);
  });

  test("bars: a day without calls keeps its place; heights against the busiest day, at least 4 %", () => {
    const bars = dayBars(new Date(2026, 11, 16, 10), 7, [row("2026-12-10", 200, 10), row("2026-12-13", 1), row("2026-12-16", 100)]);
    expect(bars.map((b) => b.key)).toEqual(["2026-12-10", "2026-12-11", "2026-12-12", "2026-12-13", "2026-12-14", "2026-12-15", "2026-12-16"]);
    expect(bars.map((b) => b.height)).toEqual([100, null, null, 4, null, null, 50]);
    expect(bars[0].tokens).toBe(10);
    // Rows outside the period are not counted as the busiest day.
    expect(dayBars(new Date(2026, 11, 16, 10), 7, [row("2026-11-01", 1000), row("2026-12-16", 10)])[6].height).toBe(100);
  });

  test("texts: feature names, provider line, model names only as a whole leading word", () => {
    expect(featureName("thread_summary")).toBe("Gijos santrauka");
    expect(featureName("reply")).toBe("reply");
    expect(featureName("constructor")).toBe("constructor");
    expect(usageLine("openai")).toContain("per OpenAI API –");
    expect(usageLine("something")).toContain("per API –");
    expect(modelsLine([row("claude_code · haiku", 3), row("api · claude-haiku-5-5", 2), row("apikey model", 1), row("custom · llama", 4), row("custom · ", 1)])).toBe(
      "Modeliai: Claude planas · haiku (3), Claude API · claude-haiku-5-5 (2), apikey model (1), Savas · llama (4), Savas (1)",
    );
  });
});
