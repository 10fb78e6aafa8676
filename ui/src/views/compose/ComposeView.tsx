import { commandApi, errorText, pickFiles } from "@/lib";
import { Clock, Paperclip, Send, Trash2, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { toast } from "@/components/ui/toaster";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Separator } from "@/components/ui/separator";
import { Hint } from "@/components/ui/hint";
import { splitEditorQuote } from "../reader/quote";
import { AiBar } from "./AiBar";
import { AiFailureNote } from "@/views/ai/AiFailureNote";
import { AttachmentRow } from "./AttachmentRow";
import { BodyEditor, type BodyEditorHandle } from "./BodyEditor";
import { addFiles, composeHeading, type ComposeOpening } from "./composeInit";
import { draftStore } from "./draftStore";
import { ImageButton } from "./ImageButton";
import { InsertMenu } from "./InsertMenu";
import { composeCopy, readComposeCopy } from "./localCopy";
import { RecipientInput } from "./RecipientInput";
import { SignaturePreview } from "./SignaturePreview";
import { signatureBody, withQuote, withTemplate, type Snippet } from "./snippets";
import { TimePickerPopover } from "./TimePickerPopover";
import { useSendFlow } from "./useSendFlow";
import { useDraftAutosave } from "./useDraftAutosave";
import { useGrammarCheck } from "./useGrammarCheck";
import { useInlineImages } from "./useInlineImages";
import { scheduledText } from "./scheduledText";
import { Spinner } from "@/components/ui/spinner";

export interface ComposeViewProps {
  opening: ComposeOpening;
  templates: Snippet[];
  signatures: Snippet[];
  sigDefault: string;
  onClose(): void;
  // Given a text to announce in place of "Laiškas išsiųstas".
  onSent(text?: string): void;
}

export { scheduledText };

// The editor of a new message, a forward or an existing draft. The main
// window mounts one per draft key.
export function ComposeView({ opening: init, templates, signatures, sigDefault, onClose, onSent }: ComposeViewProps) {
  const key = init.draftKey ?? "new";
  const [start] = useState(() => readComposeCopy(draftStore.get(key)));
  const [to, setTo] = useState(start.to ?? init.to ?? "");
  const [cc, setCc] = useState(start.cc ?? init.cc ?? "");
  const [subject, setSubject] = useState(start.subject ?? init.subject ?? "");
  const [body, setBody] = useState(start.body ?? init.body ?? "");
  const [files, setFiles] = useState<string[]>(start.files ?? init.files ?? []);
  const [instruction, setInstruction] = useState("");
  const [aiBusy, setAiBusy] = useState(false);
  const [aiError, setAiError] = useState("");
  const [error, setError] = useState("");
  const signatureName = sigDefault;
  const { images, setImages, prepare } = useInlineImages();
  const editor = useRef<BodyEditorHandle>(null);

  const record = useMemo(
    () => ({
      to,
      cc,
      subject,
      body,
      thread_id: init.threadId ?? null,
      reply_to_message_id: init.replyToMessageId ?? null,
      attachments: files,
      forward_from: init.forwardFrom ?? null,
      signature_html: signatureBody(signatures, signatureName),
    }),
    [to, cc, subject, body, files, init, signatures, signatureName],
  );
  const autosave = useDraftAutosave(key, record, true, init.draftId ?? null);

  // The local copy follows every change; emptied fields remove it.
  const cleared = useRef(false);
  useEffect(() => {
    if (cleared.current) return;
    const copy = composeCopy({ to, cc, subject, body, files });
    if (copy) draftStore.set(key, copy);
    else draftStore.remove(key);
  }, [key, to, cc, subject, body, files]);

  const grammar = useGrammarCheck(body, setBody);
  const canSend = to.trim() !== "" && body.trim() !== "";

  const finish = (deleteServer: boolean) => {
    cleared.current = true;
    autosave.clear(deleteServer);
    // The failed send this editor took over is now sent, rescheduled or discarded.
    if (init.scheduledId !== undefined) commandApi.cancelScheduled(init.scheduledId).catch(() => {});
  };

  const flow = useSendFlow({
    canSend,
    canSchedule: canSend,
    input: record,
    prepare,
    settle: autosave.settle,
    finish,
    onSent: () => onSent(),
    onScheduled: (at) => onSent(scheduledText(at)),
    onError: setError,
  });
  const { armed, sending } = flow;

  const discard = async () => {
    await flow.discard(true);
    if (key.startsWith("draft:")) commandApi.discardDraft(key.slice("draft:".length)).catch(() => {});
    onClose();
  };

  const attach = async () => {
    try {
      const chosen = await pickFiles();
      setFiles((list) => addFiles(list, chosen));
    } catch (e) {
      setError(errorText(e));
    }
  };

  const runAi = async () => {
    const { main, quote } = splitEditorQuote(body);
    if (aiBusy || (instruction.trim() === "" && main.trim() === "")) return;
    const before = body;
    setAiBusy(true);
    setAiError("");
    try {
      const answer = await commandApi.composeDraft(instruction, to, main);
      if (answer.subject && subject.trim() === "") setSubject(answer.subject);
      setBody(withQuote(answer.body, quote));
      if (main.trim() !== "") {
        toast.success("AI pakeitė tekstą", { action: { label: "Atšaukti", onClick: () => setBody(before) } });
      }
    } catch (e) {
      setAiError(errorText(e));
    } finally {
      setAiBusy(false);
    }
  };

  return (
    <div className="flex h-full min-h-0 flex-col overflow-y-auto bg-background" data-testid="compose-view">
      <div className="flex items-center gap-1 border-b px-3 py-2">
        <Button variant={armed ? "destructive" : "default"} size="sm" disabled={!canSend || sending} onClick={() => void flow.send()}>
          {sending ? <Spinner className="size-4" /> : <Send className="size-4" />}
          {armed ? "Tikrai siųsti?" : "Siųsti"}
        </Button>
        <TimePickerPopover
          label={<Clock className="size-4" />}
          title="Siųsti vėliau"
          heading="Siųsti…"
          size="icon-sm"
          disabled={!canSend || sending}
          onPick={(at) => void flow.sendLater(at)}
        />
        <Separator orientation="vertical" className="mx-1 h-5" />
        <Button variant="ghost" size="sm" onClick={attach}>
          <Paperclip className="size-4" />
          Pridėti failą
        </Button>
        <ImageButton onFiles={(f) => editor.current?.insertFiles(f)} />
        {grammar.button}
        <InsertMenu templates={templates} onInsert={(t) => setBody((b) => withTemplate(b, t))} />
        <span className="flex-1" />
        {autosave.savedAt !== null && <span className="shrink-0 whitespace-nowrap text-xs text-muted-foreground">Juodraštis išsaugotas</span>}
        <Button variant="ghost" size="sm" onClick={discard}>
          <Trash2 className="size-4" />
          Išmesti
        </Button>
        <Hint label="Uždaryti (juodraštis lieka)">
          <Button variant="ghost" size="icon-sm" aria-label="Uždaryti (juodraštis lieka)" onClick={onClose}>
            <X className="size-4" />
          </Button>
        </Hint>
      </div>
      <div className="mx-auto w-full max-w-4xl flex-1 p-4">
        <h1 className="mb-3 truncate text-lg font-semibold">{composeHeading(subject, init)}</h1>
        <div className="rounded-lg border bg-card">
          <label className="flex items-center gap-2 border-b px-3 py-1">
            <span className="w-12 text-sm text-muted-foreground">Kam</span>
            <RecipientInput value={to} onChange={setTo} autoFocus placeholder="vardas@pavyzdys.lt" className="flex-1" aria-label="Kam" />
          </label>
          <label className="flex items-center gap-2 border-b px-3 py-1">
            <span className="w-12 text-sm text-muted-foreground">Cc</span>
            <RecipientInput value={cc} onChange={setCc} className="flex-1" aria-label="Cc" />
          </label>
          <label className="flex items-center gap-2 border-b px-3 py-1">
            <span className="w-12 text-sm text-muted-foreground">Tema</span>
            <Input
              value={subject}
              onChange={(e) => setSubject(e.target.value)}
              placeholder="Įrašykite temą"
              aria-label="Tema"
              className="flex-1 border-0 shadow-none focus-visible:ring-0"
            />
          </label>
          <AiBar body={body} instruction={instruction} setInstruction={setInstruction} busy={aiBusy} onRun={runAi} />
          {aiError && <AiFailureNote error={aiError} className="m-2" />}
          {grammar.panel && <div className="border-b p-2">{grammar.panel}</div>}
          <BodyEditor
            ref={editor}
            value={body}
            onChange={setBody}
            images={images}
            setImages={setImages}
            placeholder="Laiško tekstas…"
            className="min-h-72"
          />
          <SignaturePreview signatures={signatures} name={signatureName} />
          <AttachmentRow forwarded={init.forwardAttachments ?? []} files={files} onRemove={(p) => setFiles((l) => l.filter((x) => x !== p))} />
        </div>
        {error && (
          <p role="alert" className="mt-2 text-sm text-destructive">
            {error}
          </p>
        )}
      </div>
    </div>
  );
}
