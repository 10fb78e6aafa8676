import { commandApi, displayName, errorText, type Message } from "@/lib";
import { Clock, Reply, ReplyAll, Send, Sparkles, Trash2, X } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { toast } from "@/components/ui/toaster";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { Hint } from "@/components/ui/hint";
import { usePrefs } from "@/prefs";
import { BodyEditor, type BodyEditorHandle } from "./BodyEditor";
import { scheduledText } from "./scheduledText";
import { ImageButton } from "./ImageButton";
import { InsertMenu } from "./InsertMenu";
import { RecipientInput } from "./RecipientInput";
import { splitAddresses } from "./replyTarget";
import { SignaturePreview } from "./SignaturePreview";
import { withTemplate, type Snippet } from "./snippets";
import { TimePickerPopover } from "./TimePickerPopover";
import { useSendFlow } from "./useSendFlow";
import { useGrammarCheck } from "./useGrammarCheck";
import { AiFailureNote } from "@/views/ai/AiFailureNote";
import { isDraft, useReply, type ReplyState, type Tone } from "./useReply";
import { useSnippets } from "./useSnippets";
import { Spinner } from "@/components/ui/spinner";

export interface ReplyBoxProps {
  threadId: string;
  // Every message of the thread, drafts included.
  messages: Message[];
  // The messages the reader shows.
  shown: Message[];
  accountEmail: string;
  // Opens the box whenever n grows (toolbar, keys r and a).
  request: { all: boolean; n: number };
  // The reader's status line.
  onStatus(text: string): void;
  // Replaces the reader's messages after a send or a discard.
  replace(messages: Message[]): void;
  onOpened(): void;
  // What the reader shows while the box is closed.
  buttons(open: (all: boolean) => void): ReactNode;
  templates?: Snippet[];
  signatures?: Snippet[];
  sigDefault?: string;
}

const TONES: { value: Tone; label: string }[] = [
  { value: "formal", label: "Dalykiškas" },
  { value: "friendly", label: "Draugiškas" },
  { value: "short", label: "Trumpas" },
];

const spinner = <Spinner className="size-4" />;

// The foot of a thread: the reply editor while it is open, else the
// reader's buttons.
export function ReplyBox(props: ReplyBoxProps) {
  const { messages, shown, request, buttons } = props;
  const snippets = useSnippets(props);
  const reply = useReply({ threadId: props.threadId, messages, shown, accountEmail: props.accountEmail, signatures: snippets.signatures, sigDefault: snippets.sigDefault });
  const { openReply } = reply;
  useEffect(() => {
    if (request.n > 0) openReply(request.all);
  }, [request, openReply]);
  if (!reply.open) return <>{buttons(openReply)}</>;
  return <OpenReplyBox {...props} {...snippets} reply={reply} />;
}

type OpenProps = ReplyBoxProps & { reply: ReplyState; templates: Snippet[]; signatures: Snippet[]; sigDefault: string };

function OpenReplyBox({ reply, templates, signatures, sigDefault, onStatus, replace, onOpened, messages }: OpenProps) {
  const { prefs } = usePrefs();
  const [drafting, setDrafting] = useState(false);
  const [aiError, setAiError] = useState("");
  const [instructionFocused, setInstructionFocused] = useState(false);
  const editor = useRef<BodyEditorHandle>(null);
  const grammar = useGrammarCheck(reply.body, reply.setBody);
  const { body, instruction, autosave, inline } = reply;
  const blank = body.trim() === "";
  const hasShown = reply.shown.length > 0;

  const cleanUp = async (reporting: boolean) => {
    try {
      await commandApi.discardThreadDrafts(reply.threadId);
      if (reporting) toast.success("Juodraštis ištrintas");
    } catch (e) {
      if (reporting) toast.error(`Nepavyko ištrinti juodraščio: ${errorText(e)}`);
    }
    try {
      replace(await commandApi.openThread(reply.threadId, false));
    } catch {
      replace(messages.filter((m) => !isDraft(m)));
    }
    onOpened();
  };

  const aiDraft = async (text: string) => {
    if (drafting) return;
    const kept = body;
    setDrafting(true);
    setAiError("");
    try {
      const answer = await commandApi.draftReply(reply.threadId, reply.tone, text, kept);
      reply.setBody(answer);
      if (kept.trim() !== "") {
        toast.success("AI pakeitė tekstą", { action: { label: "Atšaukti", onClick: () => reply.setBody(kept) } });
      }
    } catch (e) {
      setAiError(errorText(e));
    } finally {
      setDrafting(false);
    }
  };

  const flow = useSendFlow({
    canSend: !blank && hasShown,
    canSchedule: !blank,
    input: reply.input,
    prepare: inline.prepare,
    settle: autosave.settle,
    finish: (deleteServerDraft) => autosave.clear(deleteServerDraft),
    onSent: () => {
      const names = splitAddresses(reply.input.to).map(displayName).join(", ");
      reply.reset();
      setInstructionFocused(false);
      onStatus("Atsakymas išsiųstas");
      toast.success("Atsakymas išsiųstas", { description: `Kam: ${names}` });
      void cleanUp(false);
    },
    onScheduled: (at) => {
      reply.reset();
      onStatus(scheduledText(at));
    },
    onError: onStatus,
  });
  const { armed, sending } = flow;

  const discard = async () => {
    reply.reset();
    setInstructionFocused(false);
    await flow.discard(false);
    await cleanUp(true);
  };

  const placeholder = blank
    ? "AI: ką atsakyti? (pvz. „patvirtink susitikimą antradienį“)"
    : "AI: ką pakeisti tavo tekste? (pvz. „trumpiau“, „mandagiau“) – arba tiesiog „Patobulink“";
  const aiLabel = blank ? "Paruošk" : instruction.trim() !== "" ? "Pakeisk" : "Patobulink";
  const quickReplies = (prefs.quickReplies ?? []).filter((q: Snippet) => q.name.trim() !== "");
  const showQuick = instructionFocused || blank;

  return (
    <section className="mt-4 rounded-lg border bg-card shadow-sm" aria-label="Atsakymas">
      <header className="flex items-center gap-2 border-b px-3 py-2 text-sm font-medium">
        {reply.replyAll ? <ReplyAll className="size-4" /> : <Reply className="size-4" />}
        {reply.replyAll ? "Atsakyti visiems" : "Atsakyti"}
        {autosave.savedAt !== null && <span className="shrink-0 whitespace-nowrap text-xs font-normal text-muted-foreground">Juodraštis išsaugotas</span>}
        <span className="flex-1" />
        <Hint label="Uždaryti (juodraštis lieka)">
          <Button variant="ghost" size="icon-sm" aria-label="Uždaryti" onClick={() => reply.setOpen(false)}>
            <X className="size-4" />
          </Button>
        </Hint>
      </header>
      <label className="flex items-center gap-2 border-b px-3 py-1">
        <span className="w-10 text-sm text-muted-foreground">Kam</span>
        <RecipientInput value={reply.to} onChange={reply.setTo} className="flex-1" aria-label="Kam" />
      </label>
      <label className="flex items-center gap-2 border-b px-3 py-1">
        <span className="w-10 text-sm text-muted-foreground">Cc</span>
        <RecipientInput value={reply.cc} onChange={reply.setCc} className="flex-1" aria-label="Cc" />
      </label>
      <div className="flex items-center gap-2 border-b px-3 py-1.5">
        <Sparkles className="size-4 shrink-0 text-muted-foreground" />
        <Input
          value={instruction}
          onChange={(e) => reply.setInstruction(e.target.value)}
          onFocus={() => setInstructionFocused(true)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              void aiDraft(instruction);
            }
          }}
          placeholder={placeholder}
          title={instruction === "" ? placeholder : undefined}
          aria-label="AI nurodymas"
          className="h-8 min-w-0 flex-1 text-ellipsis border-0 shadow-none focus-visible:ring-0"
        />
        <Select value={reply.tone} onValueChange={(v) => reply.setTone(v as Tone)}>
          <SelectTrigger className="h-8 w-[124px]" aria-label="Tonas">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            {TONES.map((t) => (
              <SelectItem key={t.value} value={t.value}>
                {t.label}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
        <Button size="sm" variant="secondary" disabled={drafting} onClick={() => void aiDraft(instruction)}>
          {drafting && spinner}
          {aiLabel}
        </Button>
      </div>
      {aiError && <AiFailureNote error={aiError} className="m-2" />}
      {showQuick && quickReplies.length > 0 && (
        <div className="flex flex-wrap gap-1.5 border-b px-3 py-2">
          {quickReplies.map((q: Snippet, i: number) => (
            <Hint key={i} label={q.body}>
              <Button
                size="sm"
                variant="outline"
                className="h-6 rounded-full px-2.5"
                disabled={drafting}
                onClick={() => void aiDraft(q.body || q.name)}
              >
                {q.name}
              </Button>
            </Hint>
          ))}
        </div>
      )}
      {grammar.panel && <div className="border-b p-2">{grammar.panel}</div>}
      <BodyEditor
        ref={editor}
        id="reply-box"
        value={body}
        onChange={reply.setBody}
        images={inline.images}
        setImages={inline.setImages}
        placeholder="Rašykite atsakymą arba paprašykite AI paruošti…"
        className="min-h-[200px] max-h-[60vh]"
      />
      <SignaturePreview signatures={signatures} name={sigDefault} />
      <footer className="flex items-center gap-1 border-t px-3 py-2">
        <Button variant={armed ? "destructive" : "default"} size="sm" disabled={blank || sending} onClick={() => void flow.send()}>
          {sending ? spinner : <Send className="size-4" />}
          {sending ? "Siunčiama…" : armed ? "Tikrai siųsti?" : "Siųsti"}
        </Button>
        <TimePickerPopover
          label={<Clock className="size-4" />}
          title="Siųsti vėliau"
          heading="Siųsti…"
          side="top"
          size="icon-sm"
          disabled={blank}
          onPick={(at) => void flow.sendLater(at)}
        />
        <ImageButton onFiles={(f) => editor.current?.insertFiles(f)} />
        {grammar.button}
        <InsertMenu
          templates={templates}
          onInsert={(t) => reply.setBody(withTemplate(body, t))}
        />
        <span className="flex-1" />
        <Hint label="Išmesti juodraštį">
          <Button variant="ghost" size="icon-sm" aria-label="Išmesti" onClick={discard}>
            <Trash2 className="size-4" />
          </Button>
        </Hint>
      </footer>
    </section>
  );
}
