import { Bold, ImagePlus, Italic, Underline } from "lucide-react";
import { useLayoutEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Switch } from "@/components/ui/switch";
import { Textarea } from "@/components/ui/textarea";
import { commandApi } from "@/lib/commandApi";
import { clipboardImages, rangeInside, readDataUrl, reportedHtml, restoreRange, SELECTED_CLASS, setPictureWidth, shownWidth } from "./editingArea";
import { LinkButton } from "./LinkButton";
import { PictureBar } from "./PictureBar";
import { applyWholeStyle, cleanPastedHtml, fillPictures, hasLocalPicture, plainTextHtml, sanitizeSignature } from "./sigHtml";
import { SIGNATURE_FONTS, SIGNATURE_SIZES } from "./signatureRules";
import { WholeStyleMenu } from "./WholeStyleMenu";

export interface SignatureEditorProps {
  value: string;
  onChange(html: string): void;
}

const keepFocus = (e: React.MouseEvent) => e.preventDefault();

export function SignatureEditor({ value, onChange }: SignatureEditorProps) {
  const [mode, setMode] = useState<"visual" | "code">("visual");
  const [picture, setPicture] = useState<{ img: HTMLImageElement; width: number } | null>(null);
  const [warning, setWarning] = useState(false);
  const area = useRef<HTMLDivElement>(null);
  const file = useRef<HTMLInputElement>(null);
  const lastReported = useRef<string | null>(null);
  const range = useRef<Range | null>(null);

  useLayoutEffect(() => {
    const el = area.current;
    if (mode !== "visual" || !el || value === lastReported.current) return;
    el.innerHTML = sanitizeSignature(value);
    lastReported.current = value;
    setPicture(null);
  }, [value, mode]);

  const report = () => {
    const el = area.current;
    if (!el) return;
    const html = reportedHtml(el);
    setWarning(hasLocalPicture(html));
    lastReported.current = html;
    onChange(html);
  };
  const remember = () => {
    if (area.current) range.current = rangeInside(area.current) ?? range.current;
  };
  const act = (run: () => void) => {
    const el = area.current;
    if (!el) return;
    restoreRange(el, range.current);
    run();
    remember();
    report();
  };
  // Inserted as parsed, so the cleaned styles arrive exactly as they were made.
  const insertHtml = (html: string) =>
    act(() => {
      const sel = window.getSelection();
      if (!sel || sel.rangeCount === 0) return;
      const r = sel.getRangeAt(0);
      r.deleteContents();
      const holder = document.createElement("template");
      holder.innerHTML = html;
      const frag = holder.content;
      const last = frag.lastChild;
      r.insertNode(frag);
      if (last) {
        r.setStartAfter(last);
        r.collapse(true);
        sel.removeAllRanges();
        sel.addRange(r);
      }
    });

  const whole = (prop: "font-family" | "font-size", choice: string) => {
    const el = area.current;
    if (!el) return;
    el.innerHTML = sanitizeSignature(applyWholeStyle(reportedHtml(el), prop, choice));
    setPicture(null);
    range.current = null;
    report();
  };

  const unselect = () => {
    picture?.img.classList.remove(SELECTED_CLASS);
    setPicture(null);
  };

  const onPaste = async (e: React.ClipboardEvent<HTMLDivElement>) => {
    e.preventDefault();
    remember();
    const data = e.clipboardData;
    const html = data.getData("text/html");
    const text = data.getData("text/plain");
    const images = await Promise.all(clipboardImages(data).map(readDataUrl));
    let out = fillPictures(html ? cleanPastedHtml(html) : plainTextHtml(text), images, html !== "");
    try {
      out = await commandApi.inlineSignatureImages(out);
    } catch {
      // remote pictures stay remote; the save tries them again
    }
    insertHtml(sanitizeSignature(out));
  };

  const insertPicture = async (f: File | undefined) => {
    if (!f) return;
    const url = await readDataUrl(f);
    const img = document.createElement("img");
    img.setAttribute("src", url);
    img.setAttribute("style", "max-width: 200px");
    insertHtml(img.outerHTML);
  };

  return (
    <div className="rounded-md border">
      <div className="flex flex-wrap items-center gap-0.5 border-b px-1.5 py-1" role="toolbar" aria-label="Parašo įrankiai">
        {mode === "visual" && (
          <>
            <Button size="icon-sm" variant="ghost" aria-label="Paryškinti" title="Paryškinti" onMouseDown={keepFocus} onClick={() => act(() => document.execCommand("bold"))}>
              <Bold />
            </Button>
            <Button size="icon-sm" variant="ghost" aria-label="Kursyvas" title="Kursyvas" onMouseDown={keepFocus} onClick={() => act(() => document.execCommand("italic"))}>
              <Italic />
            </Button>
            <Button size="icon-sm" variant="ghost" aria-label="Pabraukti" title="Pabraukti" onMouseDown={keepFocus} onClick={() => act(() => document.execCommand("underline"))}>
              <Underline />
            </Button>
            <WholeStyleMenu label="Šriftas visam parašui" choices={SIGNATURE_FONTS} onChoose={(v) => whole("font-family", v)} />
            <WholeStyleMenu label="Dydis visam parašui" choices={SIGNATURE_SIZES} onChoose={(v) => whole("font-size", v)} />
            <LinkButton onLink={(href) => act(() => document.execCommand("createLink", false, href))} />
            <Button size="icon-sm" variant="ghost" aria-label="Įdėti paveikslėlį" title="Įdėti paveikslėlį" onMouseDown={keepFocus} onClick={() => file.current?.click()}>
              <ImagePlus />
            </Button>
            <input
              ref={file}
              type="file"
              accept="image/*"
              className="hidden"
              onChange={(e) => {
                void insertPicture(e.target.files?.[0]);
                e.target.value = "";
              }}
            />
          </>
        )}
        <label className="ml-auto flex items-center gap-2 px-1 text-xs">
          <Switch
            aria-label={mode === "visual" ? "HTML kodas" : "Redaktorius"}
            checked={mode === "code"}
            onCheckedChange={(on) => {
              if (on) unselect();
              lastReported.current = null;
              setMode(on ? "code" : "visual");
            }}
          />
          {mode === "visual" ? "HTML kodas" : "Redaktorius"}
        </label>
      </div>
      {mode === "visual" ? (
        <>
          <div
            ref={area}
            contentEditable
            suppressContentEditableWarning
            role="textbox"
            aria-multiline
            aria-label="Parašo redaktorius"
            data-placeholder="Rašyk arba įklijuok parašą (Ctrl+V) – pvz. nukopijuotą iš Outlook"
            className="sig-editor min-h-[120px] overflow-x-auto bg-white p-3 text-[13px] text-neutral-900 outline-none [font-family:Arial,Helvetica,sans-serif] [&_a]:text-blue-600 [&_a]:underline [&_img]:inline [&_img]:max-w-full"
            onInput={report}
            onBlur={() => {
              remember();
              report();
            }}
            onKeyUp={remember}
            onMouseUp={remember}
            onPaste={(e) => void onPaste(e)}
            onClick={(e) => {
              const t = e.target;
              if (t instanceof HTMLImageElement) {
                picture?.img.classList.remove(SELECTED_CLASS);
                t.classList.add(SELECTED_CLASS);
                setPicture({ img: t, width: shownWidth(t) });
              } else unselect();
            }}
          />
          {picture && (
            <PictureBar
              width={picture.width}
              onWidth={(w) => {
                setPicture({ img: picture.img, width: setPictureWidth(picture.img, w) });
                report();
              }}
              onRemove={() => {
                picture.img.remove();
                setPicture(null);
                report();
              }}
              onDone={unselect}
            />
          )}
        </>
      ) : (
        <Textarea aria-label="Parašo HTML kodas" rows={8} className="rounded-none border-0 font-mono text-xs" value={value} onChange={(e) => onChange(e.target.value)} />
      )}
      {warning && (
        <p className="border-t px-3 py-2 text-xs text-amber-600">
          Kai kurių paveikslėlių nepavyko paimti – nukopijuok patį paveikslėlį (Copy Image) ir įklijuok.
        </p>
      )}
    </div>
  );
}
