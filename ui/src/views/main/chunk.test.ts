import { describe, expect, test } from "vitest";
import { CHUNK_TRIES, chunk } from "./chunk";

// A load that fails its first `failures` calls, then gives "view".
function flaky(failures: number) {
  let calls = 0;
  const load = () => (++calls <= failures ? Promise.reject(new Error("read failed")) : Promise.resolve("view"));
  return { load, calls: () => calls };
}

describe("a view's chunk", () => {
  test.each([
    [0, "view", 1],
    [1, "view", 2],
    [CHUNK_TRIES - 1, "view", CHUNK_TRIES],
    [CHUNK_TRIES, null, CHUNK_TRIES],
  ])("%i failed reads: %s after %i loads", async (failures, value, loads) => {
    const f = flaky(failures);
    const c = chunk(f.load);
    expect(await c.fetch()).toBe(value);
    expect(c.value()).toBe(value);
    expect(f.calls()).toBe(loads);
  });

  test("asks share one fetch; after every try failed the next ask starts afresh", async () => {
    const f = flaky(CHUNK_TRIES);
    const c = chunk(f.load);
    const [a, b] = await Promise.all([c.fetch(), c.fetch()]);
    expect([a, b, f.calls()]).toEqual([null, null, CHUNK_TRIES]);
    expect(await c.fetch()).toBe("view");
    expect(await c.fetch()).toBe("view");
    expect(f.calls()).toBe(CHUNK_TRIES + 1);
  });
});
