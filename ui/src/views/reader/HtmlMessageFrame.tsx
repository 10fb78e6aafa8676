import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { focusRing } from "@/components/ui/focus";
import { cn, commandApi, type Attachment } from "@/lib";
import { buildFrameText } from "./frameText";
import { QuoteToggle } from "./QuoteToggle";
import { cidReferences } from "./quote";

interface Props {
  html: string;
  messageId: string;
  attachments: Attachment[];
  // remote pictures and styles stay out until the user asks for them
  blockRemote: boolean;
}

interface InlineImages {
  source: string; // what the pictures were fetched for
  map: ReadonlyMap<string, string>;
}

const NONE: ReadonlyMap<string, string> = new Map();

// The pictures the HTML refers to by content id, fetched in parallel; an
// answer for an older body is dropped.
function useInlineImages(html: string, messageId: string, attachments: Attachment[]): ReadonlyMap<string, string> {
  const source = `${messageId}\u0000${html}`;
  const [images, setImages] = useState<InlineImages>({ source, map: NONE });
  useEffect(() => {
    const refs = cidReferences(html);
    let live = true;
    for (const a of attachments) {
      const cid = a.content_id;
      if (!cid || !refs.has(cid)) continue;
      commandApi
        .attachmentData(messageId, a.attachment_id)
        .then((data) => {
          if (!live) return;
          const url = `data:${a.mime_type};base64,${data}`;
          setImages((prev) => {
            const map = new Map(prev.source === source ? prev.map : NONE);
            map.set(cid, url);
            return { source, map };
          });
        })
        .catch(() => {});
    }
    return () => {
      live = false;
    };
  }, [html, messageId, attachments, source]);
  return images.source === source ? images.map : NONE;
}

export function HtmlMessageFrame({ html, messageId, attachments, blockRemote }: Props) {
  const images = useInlineImages(html, messageId, attachments);
  const [remoteAllowed, setRemoteAllowed] = useState(false);
  const [quoteOpen, setQuoteOpen] = useState(false);
  const blocked = blockRemote && !remoteAllowed;
  const frame = useMemo(() => buildFrameText(html, images, blocked), [html, images, blocked]);
  const ref = useRef<HTMLIFrameElement>(null);
  const timers = useRef<number[]>([]);
  const quoteOpenRef = useRef(quoteOpen);
  quoteOpenRef.current = quoteOpen;

  const resize = useCallback(() => {
    const f = ref.current;
    const body = f?.contentDocument?.body;
    if (f && body) f.style.height = `${body.scrollHeight + 8}px`;
  }, []);

  useEffect(() => {
    const body = ref.current?.contentDocument?.body;
    if (!body) return;
    body.classList.toggle("pq-collapsed", frame.quoteFound && !quoteOpen);
    resize();
  }, [quoteOpen, frame.quoteFound, resize]);

  useEffect(
    () => () => {
      for (const t of timers.current) window.clearTimeout(t);
    },
    [],
  );

  // The frame's own empty document is written over from here, before the
  // page is next painted: the card is drawn once, with its mail in it and
  // at its height, instead of empty until the frame had loaded a document
  // of its own. The frame stays sandboxed (the policy is in the text, the
  // parser takes it before the mail) and nothing runs inside it: the page
  // listens to its document.
  useLayoutEffect(() => {
    const doc = ref.current?.contentDocument;
    if (!doc) return;
    doc.open();
    doc.write(frame.text);
    doc.close();
    if (!doc.body) return;
    doc.body.classList.toggle("pq-collapsed", frame.quoteFound && !quoteOpenRef.current);
    doc.addEventListener(
      "click",
      (e) => {
        const link = (e.target as Element | null)?.closest?.("a, area");
        if (!link) return;
        e.preventDefault();
        e.stopPropagation();
        const href = link.getAttribute("data-href") ?? "";
        if (href && !href.startsWith("#")) commandApi.openLink(href).catch(() => {});
      },
      true,
    );
    doc.addEventListener("submit", (e) => e.preventDefault(), true);
    for (const img of Array.from(doc.images)) img.addEventListener("load", resize);
    resize();
    timers.current.push(window.setTimeout(resize, 400), window.setTimeout(resize, 1500));
  }, [frame, resize]);

  return (
    <div>
      {blocked && frame.remotePresent && (
        <div className="mx-4 mb-2 flex items-center justify-between gap-2 rounded-md border bg-muted/60 px-3 py-1.5 text-xs text-muted-foreground">
          <span>Paveikslėliai iš interneto užblokuoti</span>
          <Button size="sm" variant="outline" className="h-7" onClick={() => setRemoteAllowed(true)}>
            Rodyti
          </Button>
        </div>
      )}
      {/* A document keeps every policy it was given, so a looser one needs a new frame. */}
      <iframe
        key={blocked ? "blocked" : "shown"}
        ref={ref}
        title="laiškas"
        sandbox="allow-same-origin"
        className={cn("block w-full border-0 bg-white", focusRing)}
        style={{ minHeight: 60 }}
      />
      {frame.quoteFound && <QuoteToggle open={quoteOpen} onClick={() => setQuoteOpen((o) => !o)} />}
    </div>
  );
}
