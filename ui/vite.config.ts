import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

// Unit tests of dates run on the user's calendar, whatever the machine's zone.
process.env.TZ = "Europe/Vilnius";

// The built files are compressed into the executable's asset table, so
// the output is plain: absolute /assets/ paths, no inline scripts (the
// page's content security policy refuses them), no source maps.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: "/",
  resolve: { alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) } },
  build: {
    target: "es2022",
    // Nothing is inlined but the brand word's font (its Latin part, the one
    // the word uses): a font of its kind that is still loading holds the
    // window's first paint back, so it comes with the style sheet.
    assetsInlineLimit: (file: string) => /plus-jakarta-sans-latin-800-normal\.woff2$/.test(file),
    modulePreload: { polyfill: false },
    sourcemap: false,
    reportCompressedSize: false,
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
