import { describe, expect, test } from "vitest";
import { addressKey, displayName } from "./address";
import { avatarColor, avatarInitial } from "./avatar";
import { cn } from "./cn";
import { errorKind, errorText, isGmailLimit } from "./errors";
import { formatListDate, formatTime, formatWhen, isCalendarAttachment } from "./format";
import { formatBytes } from "./formatBytes";

describe("displayName", () => {
  test.each([
    ['"Šarūnas Jonaitis" <sarunas@pavyzdys.lt>', "Šarūnas Jonaitis"],
    ["  Rūta Kazlauskienė   <ruta@imone.lt>", "Rūta Kazlauskienė"],
    ["<ruta@imone.lt>", "ruta@imone.lt"],
    ['"" <tuscias@imone.lt>', "tuscias@imone.lt"],
    ["ruta@imone.lt", "ruta@imone.lt"],
    ['Vardas "Slapyvardis" <x@y.lt>', 'Vardas "Slapyvardis" <x@y.lt>'],
    ["", ""],
  ])("%j → %j", (text, name) => expect(displayName(text)).toBe(name));
});

describe("addressKey", () => {
  test.each([
    ["Rūta <Ruta.K@Imone.LT>", "ruta.k@imone.lt"],
    ["  Jonas@Pavyzdys.lt ", "jonas@pavyzdys.lt"],
    ["A <first@x.lt>, B <second@x.lt>", "first@x.lt"],
    ["< spaced@x.lt >", "spaced@x.lt"],
  ])("%j → %j", (text, key) => expect(addressKey(text)).toBe(key));
});

describe("errorText and isGmailLimit", () => {
  test.each<[unknown, string, boolean]>([
    ["[gmail-limit] Gmail klaida (429): per daug", "Gmail klaida (429): per daug", true],
    ["Tinklo klaida: nėra ryšio", "Tinklo klaida: nėra ryšio", false],
    ["a [gmail-limit] b [gmail-limit] c", "a b [gmail-limit] c", true],
    [new Error("[gmail-limit] riboja"), "riboja", true],
    [{ message: "objekto klaida" }, "objekto klaida", false],
    [{ code: 5 }, '{"code":5}', false],
    [null, "null", false],
    [undefined, "undefined", false],
  ])("%j", (e, text, limit) => {
    expect(errorText(e)).toBe(text);
    expect(isGmailLimit(e)).toBe(limit);
  });
});

describe("errorKind", () => {
  test.each<[unknown, string | null]>([
    [Object.assign(new Error("Neprisijungta prie Gmail"), { kind: "signed_out" }), "signed_out"],
    [{ message: "x", kind: "network" }, "network"],
    [{ message: "x", kind: 5 }, null],
    [new Error("be rūšies"), null],
    ["Tinklo klaida: nėra ryšio", null],
    [null, null],
  ])("%j", (e, kind) => expect(errorKind(e)).toBe(kind));
});

describe("sizes", () => {
  test.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1,0 KB"],
    [1536, "1,5 KB"],
    [10_240, "10 KB"],
    [15_360, "15 KB"],
    [1_572_864, "1,5 MB"],
    [1_073_741_824, "1,0 GB"],
    [5 * 1024 ** 4, "5120 GB"],
  ])("%d bytes → %j", (bytes, text) => expect(formatBytes(bytes)).toBe(text));
});

describe("formatListDate", () => {
  const now = new Date(2026, 11, 16, 10, 0);
  test.each([
    [0, ""],
    [new Date(2026, 11, 16, 7, 5).getTime(), "07:05"],
    [new Date(2026, 11, 15, 23, 59).getTime(), new Date(2026, 11, 15).toLocaleDateString("lt-LT", { month: "short", day: "numeric" })],
    [new Date(2025, 5, 3, 9, 0).getTime(), new Date(2025, 5, 3).toLocaleDateString("lt-LT")],
  ])("%d → %j", (ms, text) => expect(formatListDate(ms, now)).toBe(text));

  // The kept formatters write what the engine's own calls write.
  test.each([new Date(2026, 0, 2, 0, 7), new Date(2026, 11, 16, 23, 59), new Date(1999, 6, 30, 12, 0)])("%s as the engine writes it", (d) => {
    expect(formatTime(d)).toBe(d.toLocaleTimeString("lt-LT", { hour: "2-digit", minute: "2-digit" }));
    expect(formatWhen(d.getTime())).toBe(d.toLocaleString("lt-LT", { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" }));
  });
});

describe("isCalendarAttachment", () => {
  test.each([
    ["text/calendar", "x", true],
    ["Application/ICS", "x", true],
    ["application/octet-stream", "Kvietimas.ICS", true],
    ["application/pdf", "ics.pdf", false],
  ])("%s %s", (mime_type, filename, yes) => expect(isCalendarAttachment({ mime_type, filename })).toBe(yes));
});

describe("cn", () => {
  test.each([
    [["px-2", "px-4"], "px-4"],
    [["text-sm", { "font-bold": true, hidden: false }, null, ""], "text-sm font-bold"],
    [[["h-9", ["w-9"]], "h-8"], "w-9 h-8"],
    [["bg-primary", "bg-destructive/10"], "bg-destructive/10"],
  ])("%j → %j", (inputs, out) => expect(cn(...(inputs as Parameters<typeof cn>))).toBe(out));
});

describe("Avatar", () => {
  // h = h·31 + code unit over the lower-cased address, as a signed 32-bit value.
  const reference = (key: string) => {
    let h = 0;
    for (const c of key) h = Number(BigInt.asIntN(32, BigInt(h) * 31n + BigInt(c.charCodeAt(0))));
    return ["indigo", "sky", "emerald", "amber", "rose", "violet", "teal", "orange"][Math.abs(h) % 8];
  };
  test.each(["a@b.lt", "Šarūnas <SARUNAS@pavyzdys.lt>", "labai.ilgas.adresas.kuris.perpildo.skaiciu@pavyzdys.lt", ""])(
    "colour of %j follows the hash of its address",
    (address) => {
      expect(avatarColor(address)).toBe(reference(addressKey(address)));
    },
  );
  test("the same address in any letter case or form has one colour", () => {
    expect(avatarColor("Rūta <RUTA@imone.lt>")).toBe(avatarColor("ruta@imone.lt"));
  });
  test.each([
    ['"Šarūnas" <s@x.lt>', "Š"],
    ["'jonas' <j@x.lt>", "J"],
    ["<9lives@x.lt>", "9"],
    ["  „Ąžuolas“ <a@x.lt>", "Ą"],
    ["— <x@y.lt>", "?"],
    ['"" <>', "?"],
  ])("initial of %j is %j", (address, initial) => expect(avatarInitial(address)).toBe(initial));
});
