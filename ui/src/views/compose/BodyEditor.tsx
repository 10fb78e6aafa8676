import { cn, pastedImage } from "@/lib";
import {
  forwardRef,
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type Dispatch,
  type SetStateAction,
} from "react";
import { toast } from "@/components/ui/toaster";
import { usePrefs } from "@/prefs";
import { caretToEnd, insertAtCaret, placeCaret, selectionIn, textNodes } from "./caret";
import { displayWidth, findEmoticon, imageElement, readText, renderValue, type EditorImage } from "./editorText";
import { loadImage } from "./encodeImage";
import { ImageSizeBar } from "./ImageSizeBar";
import { baseImageName, newImage, pastedFiles, uniqueName } from "./images";

export interface BodyEditorHandle {
  focus(): void;
  insertFiles(files: File[] | FileList): void;
}

interface Props {
  value: string;
  onChange(text: string): void;
  images: EditorImage[];
  setImages: Dispatch<SetStateAction<EditorImage[]>>;
  placeholder?: string;
  id?: string;
  className?: string;
}

// The last emoticon replacement, undone by a Backspace right after it.
interface Replacement {
  node: Text;
  original: string;
  caretBefore: number;
  caretAfter: number;
}

const BLUR_CLEAR_MS = 150;

function readDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => (typeof r.result === "string" ? resolve(r.result) : reject(new Error("read")));
    r.onerror = () => reject(r.error ?? new Error("read"));
    r.readAsDataURL(file);
  });
}

function hasImage(dt: DataTransfer | null): boolean {
  return !!dt && Array.from(dt.items).some((i) => i.kind === "file" && i.type.startsWith("image/"));
}

export const BodyEditor = forwardRef<BodyEditorHandle, Props>(function BodyEditor(
  { value, onChange, images, setImages, placeholder, id, className },
  ref,
) {
  const root = useRef<HTMLDivElement>(null);
  // The text the editor itself last reported: a value equal to it needs no
  // rebuild, so the caret stays where the user has it.
  const reported = useRef<string | null>(null);
  const replacement = useRef<Replacement | null>(null);
  const imagesRef = useRef(images);
  imagesRef.current = images;
  const [selected, setSelected] = useState<string | null>(null);
  const blurTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const { prefs } = usePrefs();
  const emojiAuto = prefs.emojiAuto !== false;

  useLayoutEffect(() => {
    if (!root.current || value === reported.current) return;
    renderValue(root.current, value, imagesRef.current);
    reported.current = value;
    replacement.current = null;
  }, [value]);

  useEffect(() => {
    const el = root.current;
    if (!el) return;
    const byToken = new Map(images.map((i) => [i.token, i]));
    for (const img of Array.from(el.querySelectorAll<HTMLImageElement>("img[data-token]"))) {
      const entry = byToken.get(img.dataset.token ?? "");
      if (entry) img.width = displayWidth(entry);
      img.toggleAttribute("data-selected", img.dataset.token === selected);
    }
  }, [images, selected]);

  useEffect(() => () => {
    if (blurTimer.current) clearTimeout(blurTimer.current);
  }, []);

  const report = useCallback(() => {
    if (!root.current) return;
    const text = readText(root.current);
    reported.current = text;
    onChange(text);
  }, [onChange]);

  const emoticonCheck = (typed: boolean) => {
    const el = root.current;
    const range = el && selectionIn(el);
    if (!range || !range.collapsed) return;
    let node: Node = range.startContainer;
    let offset = range.startOffset;
    if (node.nodeType !== 3) {
      const prev = node.childNodes[offset - 1];
      if (!prev || prev.nodeType !== 3) return;
      node = prev;
      offset = (prev as Text).data.length;
    }
    const text = node as Text;
    const hit = findEmoticon(text.data.slice(0, offset), typed);
    if (!hit) return;
    const original = text.data;
    text.data = original.slice(0, hit.start) + hit.emoji + original.slice(hit.end);
    const caretAfter = offset + hit.emoji.length - (hit.end - hit.start);
    placeCaret(text, caretAfter);
    replacement.current = { node: text, original, caretBefore: offset, caretAfter };
  };

  const revertReplacement = (): boolean => {
    const r = replacement.current;
    replacement.current = null;
    const el = root.current;
    const range = el && selectionIn(el);
    if (!r || !range || !range.collapsed || !r.node.isConnected) return false;
    if (range.startContainer !== r.node || range.startOffset !== r.caretAfter) return false;
    r.node.data = r.original;
    placeCaret(r.node, r.caretBefore);
    return true;
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLDivElement>) => {
    if (e.key === "Backspace" && replacement.current) {
      if (revertReplacement()) {
        e.preventDefault();
        report();
        return;
      }
    }
    replacement.current = null;
    if (e.key === "Enter" && !e.metaKey && !e.ctrlKey) {
      e.preventDefault();
      const el = root.current;
      if (!el) return;
      if (emojiAuto) emoticonCheck(false);
      replacement.current = null;
      insertAtCaret(el, [el.ownerDocument.createElement("br")]);
      report();
    }
  };

  const onInput = (e: React.FormEvent<HTMLDivElement>) => {
    const type = (e.nativeEvent as InputEvent).inputType;
    const typed = !type || (type.startsWith("insert") && type !== "insertFromPaste" && type !== "insertFromDrop");
    if (emojiAuto && typed) emoticonCheck(true);
    report();
  };

  const insertFiles = useCallback(
    async (list: File[] | FileList) => {
      const files = Array.from(list).filter((f) => f.type.startsWith("image/"));
      if (files.length === 0) return;
      const used = new Set(imagesRef.current.map((i) => i.name));
      const added: EditorImage[] = [];
      for (const f of files) {
        try {
          const src = await readDataUrl(f);
          const img = await loadImage(src);
          const name = uniqueName(baseImageName(f.name, f.type), used);
          used.add(name);
          added.push(newImage(name, src, img.naturalWidth, img.naturalHeight));
        } catch {
          toast.error(`Nepavyko įterpti „${f.name}“`);
        }
      }
      const el = root.current;
      if (added.length === 0 || !el) return;
      imagesRef.current = [...imagesRef.current, ...added];
      setImages((prev) => [...prev, ...added]);
      el.focus();
      if (!selectionIn(el)) caretToEnd(el);
      for (const img of added) insertAtCaret(el, [imageElement(el.ownerDocument, img), el.ownerDocument.createElement("br")]);
      report();
    },
    [report, setImages],
  );

  useImperativeHandle(
    ref,
    () => ({
      focus() {
        const el = root.current;
        if (!el) return;
        el.focus();
        if (!selectionIn(el)) caretToEnd(el);
      },
      insertFiles: (files) => void insertFiles(files),
    }),
    [insertFiles],
  );

  const onPaste = (e: React.ClipboardEvent<HTMLDivElement>) => {
    e.preventDefault();
    const files = pastedFiles(e.clipboardData);
    if (files.length > 0) {
      void insertFiles(files);
      return;
    }
    const el = root.current;
    const text = e.clipboardData.getData("text/plain");
    if (!el) return;
    if (text === "") {
      // WebKitGTK gives the page no picture from the clipboard: the window reads it.
      pastedImage().then(
        (file) => file && insertFiles([file]),
        () => {},
      );
      return;
    }
    insertAtCaret(el, textNodes(el.ownerDocument, text));
    report();
  };

  const onDragOver = (e: React.DragEvent<HTMLDivElement>) => {
    if (hasImage(e.dataTransfer)) e.preventDefault();
  };

  const onDrop = (e: React.DragEvent<HTMLDivElement>) => {
    const files = Array.from(e.dataTransfer.files).filter((f) => f.type.startsWith("image/"));
    if (files.length === 0) return;
    e.preventDefault();
    const doc = e.currentTarget.ownerDocument;
    const range = doc.caretRangeFromPoint?.(e.clientX, e.clientY);
    if (range) placeCaret(range.startContainer, range.startOffset);
    void insertFiles(files);
  };

  const onClick = (e: React.MouseEvent<HTMLDivElement>) => {
    const t = e.target as HTMLElement;
    setSelected(t.nodeName === "IMG" && t.dataset.token ? t.dataset.token : null);
  };

  const onBlur = () => {
    if (blurTimer.current) clearTimeout(blurTimer.current);
    blurTimer.current = setTimeout(() => setSelected(null), BLUR_CLEAR_MS);
  };
  const onFocus = () => {
    if (blurTimer.current) clearTimeout(blurTimer.current);
  };

  const selectedImage = selected ? images.find((i) => i.token === selected) : undefined;
  const removeSelected = () => {
    const el = root.current;
    if (!el || !selected) return;
    for (const img of Array.from(el.querySelectorAll<HTMLImageElement>("img[data-token]"))) {
      if (img.dataset.token === selected) img.remove();
    }
    setSelected(null);
    report();
  };

  return (
    <div className={cn("relative flex flex-col", className)}>
      {selectedImage && (
        <ImageSizeBar
          image={selectedImage}
          onSize={(width) => setImages((prev) => prev.map((i) => (i.token === selectedImage.token ? { ...i, width } : i)))}
          onRemove={removeSelected}
        />
      )}
      <div className="relative flex-1">
        {value === "" && placeholder && (
          <div className="pointer-events-none absolute left-3 top-2 select-none text-sm text-muted-foreground">
            {placeholder}
          </div>
        )}
        <div
          ref={root}
          id={id}
          role="textbox"
          aria-multiline="true"
          aria-label={placeholder}
          contentEditable
          suppressContentEditableWarning
          spellCheck
          className="body-editor h-full min-h-[inherit] overflow-y-auto whitespace-pre-wrap break-words px-3 py-2 text-sm leading-relaxed outline-none"
          onKeyDown={onKeyDown}
          onInput={onInput}
          onPaste={onPaste}
          onDragOver={onDragOver}
          onDrop={onDrop}
          onClick={onClick}
          onBlur={onBlur}
          onFocus={onFocus}
        />
      </div>
    </div>
  );
});
