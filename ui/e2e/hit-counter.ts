// A loopback web server standing for the internet: it answers every request
// (a tiny picture, a style sheet, a page) and counts what was asked for.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";

const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==",
  "base64",
);

export interface HitCounter {
  origin: string;
  hits: string[];
  close(): Promise<void>;
}

export async function startHitCounter(): Promise<HitCounter> {
  const hits: string[] = [];
  const server: Server = createServer((req, res) => {
    hits.push(req.url ?? "");
    const url = req.url ?? "";
    if (url.endsWith(".png")) res.writeHead(200, { "content-type": "image/png" }).end(PNG);
    else if (url.endsWith(".css")) res.writeHead(200, { "content-type": "text/css" }).end("body{color:red}");
    else if (url.endsWith(".js")) res.writeHead(200, { "content-type": "text/javascript" }).end("top.__hit = 1;");
    else res.writeHead(200, { "content-type": "text/html" }).end("<p>remote</p>");
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    hits,
    close: () => new Promise<void>((r) => server.close(() => r())),
  };
}
