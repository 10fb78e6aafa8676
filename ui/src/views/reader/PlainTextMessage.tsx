import { useMemo, useState } from "react";
import { Button } from "@/components/ui/button";
import { commandApi } from "@/lib";
import { formatBytes } from "@/lib/formatBytes";
import { linkify } from "./linkify";
import { cutLongText } from "./longText";
import { QuoteToggle } from "./QuoteToggle";
import { splitQuote } from "./quote";

function LinkifiedText({ text, muted }: { text: string; muted?: boolean }) {
  const pieces = useMemo(() => linkify(text), [text]);
  return (
    <pre
      className={`mx-4 whitespace-pre-wrap break-words font-sans text-sm leading-relaxed ${muted ? "mt-2 text-muted-foreground" : ""}`}
    >
      {pieces.map((p, i) =>
        p.href ? (
          <a
            key={i}
            href={p.href}
            className="text-blue-600 underline-offset-2 hover:underline"
            onClick={(e) => {
              e.preventDefault();
              commandApi.openLink(p.href!).catch(() => {});
            }}
          >
            {p.text}
          </a>
        ) : (
          <span key={i}>{p.text}</span>
        ),
      )}
    </pre>
  );
}

export function PlainTextMessage({ text }: { text: string }) {
  const [whole, setWhole] = useState(false);
  const shown = useMemo(() => cutLongText(text, whole), [text, whole]);
  const { main, quote } = useMemo(() => splitQuote(shown.text), [shown.text]);
  const [open, setOpen] = useState(false);
  return (
    <div className="py-1">
      <LinkifiedText text={main} />
      {quote && (
        <>
          <QuoteToggle open={open} onClick={() => setOpen((o) => !o)} />
          {open && <LinkifiedText text={quote} muted />}
        </>
      )}
      {shown.hidden > 0 && (
        <div className="mx-4 mt-2 flex items-center gap-2 text-xs text-muted-foreground">
          <span>Laiškas labai ilgas: parodyta tik pradžia.</span>
          <Button size="sm" variant="outline" onClick={() => setWhole(true)}>
            Rodyti viską
          </Button>
          <span>(dar {formatBytes(shown.hidden)} teksto)</span>
        </div>
      )}
    </div>
  );
}
