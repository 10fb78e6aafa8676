import DOMPurify from "dompurify";
import { useMemo } from "react";
import { signatureBody, type Snippet } from "./snippets";

export function sanitizeSignature(html: string): string {
  return DOMPurify.sanitize(html, {
    FORBID_TAGS: ["script", "style", "form", "input", "iframe"],
    FORBID_ATTR: ["onerror", "onload"],
  });
}

// The chosen signature under the editor, as it will look in the message.
// It is contained: whatever its markup, it paints only inside its own box.
export function SignaturePreview({ signatures, name }: { signatures: Snippet[]; name: string }) {
  const body = signatureBody(signatures, name);
  const html = useMemo(() => (body.trim() === "" ? "" : sanitizeSignature(body)), [body]);
  if (signatures.length === 0 || html === "") return null;
  return (
    <div
      data-testid="signature-preview"
      className="signature-preview relative overflow-hidden border-t bg-white px-3 py-2 opacity-80 [contain:paint] [&_a]:text-[#1a0dab] [&_img]:inline [&_img]:max-w-full"
      style={{ fontFamily: "Arial, Helvetica, sans-serif", fontSize: 13, color: "#222" }}
      dangerouslySetInnerHTML={{ __html: html }}
    />
  );
}
