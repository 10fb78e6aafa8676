import { Clock, Forward, Reply, ReplyAll } from "lucide-react";
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import {
  addressKey,
  commandApi,
  countText,
  errorText,
  formatWhen,
  pickSavePath,
  readerCommands,
  takeReaderCommands,
  type Attachment,
  type ListItem,
  type Message,
  type Project,
  type PluralForms,
  type Snippet,
} from "@/lib";
import { forwardInit, type ComposeOpening } from "@/views/compose/composeInit";
import { ReplyBox } from "@/views/compose/ReplyBox";
import { replyTarget } from "@/views/compose/replyTarget";
import { TimePickerPopover } from "@/views/compose/TimePickerPopover";
import { usePrefs } from "@/prefs";
import type { CustomStep } from "../list/useListActions";
import type { ThreadAction } from "../list/threadActions";
import { DraftsOnly } from "./DraftsOnly";
import { MessageCard } from "./MessageCard";
import { SummaryBox } from "./SummaryBox";
import { earlierMissing } from "./earlierMessages";
import { ThreadToolbar } from "./ThreadToolbar";
import { applyLocalLabels, deriveThread, readerEffect, summaryWanted } from "./threadState";
import { Spinner } from "@/components/ui/spinner";
import { earlyMessages, takeEarlyAnswer } from "./threadOpening";

export interface ThreadViewProps {
  item: ListItem;
  projects: Project[];
  accountEmail: string;
  // The thread may lack earlier messages the mailbox has not fetched (an
  // IMAP mailbox keeps older mail on the server until the list reaches it;
  // a Gmail thread is fetched whole when it opens).
  earlierMayLack: boolean;
  templates: Snippet[];
  sigDefault: string;
  signatures: Snippet[];
  onOpened: (threadId: string) => void;
  onAction: (threadId: string, action: ThreadAction, custom?: CustomStep) => Promise<boolean>;
  onForward: (opening: ComposeOpening) => void;
  onEditDraft: (opening: ComposeOpening) => void;
  onStatus: (text: string) => void;
  onProjectChanged: () => void;
}

// "answers N messages": the accusative.
const MESSAGES: PluralForms = ["laišką", "laiškus", "laiškų"];

// The last shown message is open when a thread is opened.
function expandedAtOpening(messages: Message[]): ReadonlySet<string> {
  const last = deriveThread(messages).lastShown;
  return new Set(last ? [last.id] : []);
}

// How long an opened thread stays unread with the "delay" setting.
export const MARK_READ_DELAY_MS = 3000;

// An automatic summary's box shows its spinner only once the summary has
// been on its way this long: one taken from the cache, or a provider that
// fails at once (its program not installed), comes without a flash of it.
export const SUMMARY_SPINNER_DELAY_MS = 200;

// The window passes stable values and procedures: a redraw of the window
// (a count, the status line) leaves an open thread as it is.
export const ThreadView = memo(function ThreadView(props: ThreadViewProps) {
  const { projects, onStatus } = props;
  const threadId = props.item.thread_id;
  const { prefs } = usePrefs();
  // A thread the window asked for early may be here already: drawn with its messages at once.
  const [early] = useState(() => earlyMessages(threadId));
  const [messages, setMessages] = useState<Message[]>(early ?? []);
  const [loading, setLoading] = useState(early === undefined);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => expandedAtOpening(early ?? []));
  const [summary, setSummary] = useState("");
  const [summarizing, setSummarizing] = useState(false);
  const [summaryError, setSummaryError] = useState("");
  const [project, setProject] = useState<number | null>(null);
  const [snoozing, setSnoozing] = useState(false);
  const [snoozeSignal, setSnoozeSignal] = useState(0);
  const [replyRequest, setReplyRequest] = useState({ all: false, n: 0 });

  const t = useMemo(() => deriveThread(messages), [messages]);
  const missing = props.earlierMayLack ? earlierMissing(messages) : 0;
  const cb = useRef(props);
  cb.current = props;
  const shownRef = useRef(messages);
  shownRef.current = messages;

  // Opening: once per view, which lives as long as its thread is selected.
  useEffect(() => {
    let live = true;
    let timer: number | undefined;
    let spinner: number | undefined;
    if (projects.length > 0)
      commandApi
        .threadProject(threadId)
        .then((p) => live && setProject(p ?? null))
        .catch(() => {});
    const markRead = prefs.markRead;
    (takeEarlyAnswer(threadId) ?? commandApi.openThread(threadId, markRead === "open"))
      .then((ms) => {
        if (!live) return;
        if (ms !== early) {
          setMessages(ms);
          setExpanded(expandedAtOpening(ms));
        }
        const wanted = summaryWanted(ms, prefs.aiThreadSummary);
        if (wanted !== null) {
          if (wanted) spinner = window.setTimeout(() => live && setSummarizing(true), SUMMARY_SPINNER_DELAY_MS);
          commandApi
            .summarizeThread(threadId, { cachedOnly: !wanted })
            .then((s) => live && s && setSummary(s))
            .catch(() => {})
            .finally(() => {
              window.clearTimeout(spinner);
              if (live) setSummarizing(false);
            });
        }
        if (markRead === "open") cb.current.onOpened(threadId);
        else if (markRead === "delay" && ms.some((m) => m.is_unread))
          timer = window.setTimeout(() => {
            commandApi
              .threadAction(threadId, "read")
              .then(() => live && cb.current.onOpened(threadId))
              .catch(() => {});
          }, MARK_READ_DELAY_MS);
      })
      .catch((e) => live && onStatus(errorText(e)))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
      if (timer !== undefined) window.clearTimeout(timer);
      window.clearTimeout(spinner);
    };
    // the preferences of the moment of opening hold for the view's life
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [threadId]);

  const act = useCallback(
    async (action: ThreadAction, custom?: CustomStep) => {
      const before = shownRef.current;
      setMessages(applyLocalLabels(before, action));
      const ok = await cb.current.onAction(threadId, action, custom);
      if (!ok) setMessages(before);
      return ok;
    },
    [threadId],
  );

  const forward = useCallback((m: Message | null) => {
    if (m) cb.current.onForward(forwardInit(m));
  }, []);

  const snooze = async (until: number, label: string) => {
    setSnoozing(true);
    const subject = t.shown[0]?.subject || label;
    await act("archive", {
      run: () => commandApi.snoozeThread(threadId, until, subject),
      toast: `Atidėta iki ${formatWhen(until)}`,
    });
    setSnoozing(false);
  };

  // Keys of the main window, as words; those given before this reader
  // mounted come first.
  const latest = useRef({ t, act, forward });
  latest.current = { t, act, forward };
  useEffect(
    () =>
      takeReaderCommands(readerCommands, threadId, (word) => {
        const { t: now, act: run, forward: fwd } = latest.current;
        const effect = readerEffect(word, now);
        if (effect.kind === "action") void run(effect.action);
        else if (effect.kind === "forward") fwd(now.lastShown);
        else if (effect.kind === "reply") setReplyRequest((r) => ({ all: effect.all, n: r.n + 1 }));
        else if (effect.kind === "snooze") setSnoozeSignal((n) => n + 1);
      }),
    [threadId],
  );

  const manualSummary = async () => {
    const force = summary !== "";
    setSummary("");
    setSummaryError("");
    setSummarizing(true);
    try {
      setSummary((await commandApi.summarizeThread(threadId, { force })) ?? "");
    } catch (e) {
      setSummaryError(errorText(e));
    } finally {
      setSummarizing(false);
    }
  };

  const chooseProject = async (value: string) => {
    const before = project;
    const id = Number(value);
    setProject(id === 0 ? null : id);
    try {
      await commandApi.setThreadProject(threadId, id);
      cb.current.onProjectChanged();
    } catch (e) {
      setProject(before);
      onStatus(errorText(e));
    }
  };

  const openAttachment = async (m: Message, a: Attachment) => {
    onStatus(`Atidaromas ${a.filename}…`);
    try {
      await commandApi.openAttachment(m.id, a.attachment_id, a.filename);
      onStatus("");
    } catch (e) {
      onStatus(errorText(e));
    }
  };

  const saveAttachment = async (m: Message, a: Attachment) => {
    try {
      const path = await pickSavePath(a.filename);
      if (!path) return;
      await commandApi.saveAttachment(m.id, a.attachment_id, path);
      onStatus(`Išsaugota: ${path}`);
    } catch (e) {
      onStatus(errorText(e));
    }
  };

  const editDraft = async (d: Message) => {
    onStatus("Atidaromas juodraštis…");
    const draftId = await commandApi.draftId(d.id).catch(() => null);
    onStatus("");
    const last = t.nonDrafts.at(-1);
    cb.current.onEditDraft({
      to: d.to_addr,
      cc: d.cc,
      subject: d.subject,
      body: d.body_text,
      draftId: draftId ?? undefined,
      threadId: last ? threadId : undefined,
      replyToMessageId: last?.id,
      draftKey: `draft:${d.id}`,
    });
  };

  if (loading)
    return (
      <div className="flex h-full items-center justify-center text-muted-foreground">
        <Spinner className="size-5" />
      </div>
    );
  if (t.shown.length === 0 && t.drafts.length > 0) return <DraftsOnly drafts={t.drafts} onEdit={editDraft} />;
  if (t.shown.length === 0)
    return <div className="flex h-full items-center justify-center text-sm text-muted-foreground">Nepavyko įkelti laiško</div>;

  const offerAll = replyTarget(t.shown, props.accountEmail.toLowerCase(), true, addressKey).hasOthers;
  const blockRemote = prefs.remoteImages === "ask";
  return (
    <div className="flex h-full min-h-0 flex-col">
      <ThreadToolbar
        allInTrash={t.allInTrash}
        inInbox={t.inInbox}
        starred={t.starred}
        summarizing={summarizing}
        replyAllOffered={offerAll}
        snooze={
          <TimePickerPopover
            label={<Clock />}
            title="Atidėti (b)"
            heading="Atidėti iki…"
            variant="ghost"
            size="icon-sm"
            disabled={snoozing}
            openSignal={snoozeSignal}
            onPick={(at, label) => void snooze(at, label)}
          />
        }
        onAction={(a) => act(a)}
        onSummary={manualSummary}
        onReply={(all) => setReplyRequest((r) => ({ all, n: r.n + 1 }))}
        onForward={() => forward(t.lastShown)}
      />
      <div className="min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto w-full max-w-[56rem] px-6 py-5">
          <div className="mb-4 flex items-start gap-3">
            <h1 className="min-w-0 flex-1 text-xl font-semibold">{t.shown[0].subject || "(be temos)"}</h1>
            {projects.length > 0 && (
              <Select value={String(project ?? 0)} onValueChange={chooseProject}>
                <SelectTrigger aria-label="Projektas" className="h-8 w-auto max-w-[220px] text-xs">
                  <SelectValue />
                </SelectTrigger>
                <SelectContent>
                  <SelectItem value="0">Be projekto</SelectItem>
                  {projects.map((p) => (
                    <SelectItem key={p.id} value={String(p.id)}>
                      {p.name}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            )}
          </div>
          <SummaryBox
            summary={summary}
            summarizing={summarizing}
            error={summaryError}
            onClose={() => {
              setSummary("");
              setSummaryError("");
            }}
          />
          {missing > 0 && (
            <p className="mb-3 rounded-md border border-dashed px-3 py-2 text-xs text-muted-foreground" data-earlier-missing="">
              Ankstesni laiškai dar neatsiųsti: ši gija atsako į {countText(missing, MESSAGES)}, kurių šioje dėžutėje dar nėra
            </p>
          )}
          {t.shown.map((m) => (
            <MessageCard
              key={m.id}
              message={m}
              expanded={expanded.has(m.id)}
              blockRemote={blockRemote}
              onToggle={() =>
                setExpanded((s) => {
                  const n = new Set(s);
                  if (!n.delete(m.id)) n.add(m.id);
                  return n;
                })
              }
              onForward={() => forward(m)}
              onOpenAttachment={(a) => openAttachment(m, a)}
              onSaveAttachment={(a) => saveAttachment(m, a)}
            />
          ))}
          <ReplyBox
            threadId={threadId}
            messages={messages}
            shown={t.shown}
            accountEmail={props.accountEmail}
            request={replyRequest}
            templates={props.templates}
            signatures={props.signatures}
            sigDefault={props.sigDefault}
            onStatus={onStatus}
            replace={setMessages}
            onOpened={() => cb.current.onOpened(threadId)}
            buttons={(open) => (
              <div className="mt-2 flex gap-2">
                <Button variant="outline" size="sm" onClick={() => open(false)}>
                  <Reply /> Atsakyti
                </Button>
                {offerAll && (
                  <Button variant="outline" size="sm" onClick={() => open(true)}>
                    <ReplyAll /> Atsakyti visiems
                  </Button>
                )}
                <Button variant="outline" size="sm" onClick={() => forward(t.lastShown)}>
                  <Forward /> Persiųsti
                </Button>
              </div>
            )}
          />
        </div>
      </div>
    </div>
  );
});
