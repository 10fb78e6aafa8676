import { describe, expect, it } from "vitest";
import { aiFailure } from "./aiFailure";

describe("aiFailure", () => {
  it.each([
    [
      "AI modelio klaida (429 Too Many Requests): Rate limit reached for requests per minute",
      "AI paslauga šiuo metu riboja užklausas – pabandyk po kelių minučių",
      "AI modelis (429): Rate limit reached for requests per minute",
    ],
    [
      'Claude API klaida (429 Too Many Requests): "Slow down, \\"please\\""',
      "AI paslauga šiuo metu riboja užklausas – pabandyk po kelių minučių",
      'Claude (429): Slow down, "please"',
    ],
    ["Claude API klaida (500 Internal Server Error): null", "AI paslauga laikinai neveikia – pabandyk vėliau", "Claude (500)"],
    [
      "Claude API klaida (401 Unauthorized): invalid x-api-key",
      "AI paslauga nepriėmė rakto – patikrink jį Nustatymuose → AI",
      "Claude (401): invalid x-api-key",
    ],
    [
      "Gemini klaida (503 Service Unavailable): serveris atsakė ne JSON formatu",
      "AI paslauga laikinai neveikia – pabandyk vėliau",
      "Gemini (503): serveris atsakė ne JSON formatu",
    ],
    ["OpenAI klaida (404 Not Found): The model `x` does not exist", "AI modelis nerastas – patikrink jį Nustatymuose → AI", "OpenAI (404): The model `x` does not exist"],
    ["OpenAI klaida (418 <unknown status code>): ", "AI paslauga atmetė užklausą", "OpenAI (418)"],
    ["Tinklo klaida: Couldn't connect to server", "Nepavyko pasiekti AI paslaugos – patikrink interneto ryšį", "Couldn't connect to server"],
    // Texts the core gives in Lithuanian already stay whole, without a detail.
    ["Nustatymuose → AI įvesk OpenAI API raktą", "Nustatymuose → AI įvesk OpenAI API raktą", ""],
    ["Claude Code klaida: neatsakė per 120 s", "Claude Code klaida: neatsakė per 120 s", ""],
  ])("%s", (raw, text, detail) => {
    expect(aiFailure(raw)).toEqual({ text, detail });
    expect(aiFailure(new Error(raw))).toEqual({ text, detail });
  });

  it("keeps the provider's whole text, however long", () => {
    const words = "x".repeat(5000);
    expect(aiFailure(`Gemini klaida (400 Bad Request): ${words}`).detail).toBe(`Gemini (400): ${words}`);
  });
});
