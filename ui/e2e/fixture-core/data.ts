// The in-memory mailbox the fixture core answers from. Times are fixed
// around FIXTURE_NOW so that tests can set the page clock to it.
import type {
  AccountsInfo,
  CalStatus,
  Contact,
  Digest,
  InviteView,
  Label,
  ListItem,
  Message,
  Project,
  Scheduled,
  Settings,
  StorageInfo,
  SyncResult,
  UpdateInfo,
  UsageStats,
} from "../../src/lib/types";

// 16 December 2026, 10:00 in Vilnius.
export const FIXTURE_NOW = Date.UTC(2026, 11, 16, 8, 0, 0);
const HOUR = 3_600_000;
const DAY = 24 * HOUR;

export interface FixtureData {
  settings: Settings;
  accounts: AccountsInfo;
  prefs: Record<string, unknown>;
  messages: Message[];
  labels: Label[];
  projects: Project[];
  threadProjects: Record<string, number>;
  contacts: Contact[];
  scheduled: Scheduled[];
  invites: InviteView[];
  digest: Digest;
  usage: UsageStats;
  storage: StorageInfo;
  calendar: CalStatus;
  update: UpdateInfo;
  syncResult: SyncResult;
  dataDir: string;
  autostart: boolean;
  // Per other mailbox id: its settings' account_email and messages after a switch.
  mailboxes: Record<string, { account_email: string; messages: Message[] }>;
}

export function message(m: Partial<Message> & Pick<Message, "id" | "thread_id">): Message {
  return {
    from_addr: "",
    reply_to: "",
    to_addr: "Aš <as@tarnbell.lt>",
    cc: "",
    subject: "",
    date: "",
    snippet: "",
    body_text: "",
    body_html: "",
    internal_date: FIXTURE_NOW - HOUR,
    is_unread: false,
    labels: "INBOX",
    message_id_header: `<${m.id}@fixture>`,
    references: "",
    summary: null,
    attachments: [],
    category: null,
    ...m,
  };
}

// A 1 × 1 PNG, the inline picture of the HTML mail.
const PIXEL =
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

export const DEFAULT_SETTINGS: Settings = {
  google_client_id: "fixture-client.apps.googleusercontent.com",
  has_google_secret: true,
  has_anthropic_key: true,
  has_openai_key: false,
  has_gemini_key: false,
  has_custom_key: false,
  custom_base_url: "",
  ai_provider: "api",
  model: "claude-sonnet",
  user_name: "Aistė Petraitė",
  signature: "",
  summary_lang: "lietuvių",
  account_email: "aiste@tarnbell.lt",
  templates: [{ name: "Padėka", body: "Ačiū už laišką!" }],
  signatures: [{ name: "Darbo", body: "<p>Pagarbiai,<br>Aistė</p>" }],
  style_guide: "",
  auto_categorize: true,
  signature_html: "",
  sig_default: "Darbo",
};

function messages(): Message[] {
  return [
    message({
      id: "m1",
      thread_id: "t1",
      from_addr: '"Šarūnas Jonaitis" <sarunas@pavyzdys.lt>',
      subject: "Susitikimas ketvirtadienį",
      snippet: "Ar tinka 14 val.?",
      body_text: "Labas,\n\nAr tinka 14 val.?\n\nŠarūnas",
      internal_date: FIXTURE_NOW - HOUR,
      is_unread: true,
      labels: "INBOX,UNREAD,IMPORTANT",
      category: "reply",
    }),
    message({
      id: "m2a",
      thread_id: "t2",
      from_addr: "Rūta Kazlauskienė <ruta@imone.lt>",
      subject: "Ataskaita su paveikslėliu",
      snippet: "Štai grafikas",
      body_text: "Štai grafikas.\n\n> Ankstesnis laiškas",
      body_html: `<p>Štai grafikas:</p><img src="cid:graph@fixture" alt="grafikas"><blockquote>Ankstesnis laiškas</blockquote><p><a href="https://pavyzdys.lt/ataskaita">Visa ataskaita</a></p>`,
      internal_date: FIXTURE_NOW - 3 * HOUR,
      labels: "INBOX,Label_1",
      attachments: [
        {
          attachment_id: `data:${PIXEL}`,
          filename: "grafikas.png",
          mime_type: "image/png",
          size: 68,
          content_id: "graph@fixture",
        },
        { attachment_id: "att-pdf", filename: "ataskaita.pdf", mime_type: "application/pdf", size: 1_572_864, content_id: null },
      ],
      category: "info",
    }),
    message({
      id: "m2b",
      thread_id: "t2",
      from_addr: "Aš <as@tarnbell.lt>",
      to_addr: "Rūta Kazlauskienė <ruta@imone.lt>",
      subject: "Re: Ataskaita su paveikslėliu",
      snippet: "Ačiū!",
      body_text: "Ačiū!\n\n> Štai grafikas.",
      internal_date: FIXTURE_NOW - 2 * HOUR,
      labels: "SENT",
    }),
    message({
      id: "m3",
      thread_id: "t3",
      from_addr: "Naujienos <naujienos@parduotuve.lt>",
      subject: "Savaitės pasiūlymai",
      snippet: "Nuolaidos iki 50 %",
      body_text: "Nuolaidos iki 50 %",
      internal_date: FIXTURE_NOW - DAY,
      labels: "INBOX,STARRED",
      category: "newsletter",
    }),
    message({
      id: "m4",
      thread_id: "t4",
      from_addr: "kalendorius@pavyzdys.lt",
      subject: "Kvietimas: Projekto peržiūra",
      snippet: "Jus pakvietė į susitikimą",
      body_text: "Jus pakvietė į susitikimą",
      internal_date: FIXTURE_NOW - 2 * DAY,
      labels: "INBOX",
      attachments: [
        { attachment_id: "att-ics", filename: "invite.ics", mime_type: "text/calendar", size: 1200, content_id: null },
      ],
    }),
    message({
      id: "m5",
      thread_id: "t5",
      from_addr: "Senas Siuntėjas <senas@pavyzdys.lt>",
      subject: "Ištrintas laiškas",
      snippet: "Šis laiškas šiukšlinėje",
      body_text: "Šis laiškas šiukšlinėje",
      internal_date: FIXTURE_NOW - 5 * DAY,
      labels: "TRASH",
    }),
    message({
      id: "m6",
      thread_id: "t6",
      from_addr: "Aš <as@tarnbell.lt>",
      to_addr: "Jonas <jonas@pavyzdys.lt>",
      subject: "Juodraštis apie biudžetą",
      snippet: "Dar nebaigta",
      body_text: "Dar nebaigta",
      internal_date: FIXTURE_NOW - 6 * HOUR,
      labels: "DRAFT",
    }),
    message({
      id: "m7",
      thread_id: "t7",
      from_addr: "Buhalterija <saskaitos@imone.lt>",
      subject: "Sąskaita Nr. 42",
      snippet: "Apmokėti iki penktadienio",
      body_text: "Apmokėti iki penktadienio",
      internal_date: Date.UTC(2025, 5, 3, 9, 0),
      labels: "INBOX",
      category: "other",
    }),
  ];
}

function invite(status: InviteView["status"], n: number, extra: Partial<InviteView> = {}): InviteView {
  return {
    message_id: `inv-${status}`,
    uid: `uid-${n}@pavyzdys.lt`,
    method: "REQUEST",
    summary: "Projekto peržiūra",
    location: "Vilnius, Gedimino pr. 1",
    organizer: "sarunas@pavyzdys.lt",
    start_ms: FIXTURE_NOW + DAY,
    end_ms: FIXTURE_NOW + DAY + HOUR,
    all_day: false,
    status,
    gcal_id: status === "needsAction" ? "" : `gcal-${n}`,
    imported: status !== "needsAction",
    error: "",
    internal_date: FIXTURE_NOW - 2 * DAY,
    reminded: false,
    description: "Aptarsime projekto eigą.",
    attendees: ["aiste@tarnbell.lt", "sarunas@pavyzdys.lt"],
    recurring: false,
    calendar_email: "aiste@tarnbell.lt",
    error_kind: "",
    ...extra,
  };
}

const usageRow = (key: string, calls: number, cost: number) => ({
  key,
  calls,
  input_tokens: calls * 1200,
  output_tokens: calls * 300,
  cost_usd: cost,
  errors: 0,
});

export function defaultFixtures(): FixtureData {
  return {
    settings: { ...DEFAULT_SETTINGS },
    accounts: {
      active: "main",
      accounts: [
        { id: "main", kind: "gmail", email: "aiste@tarnbell.lt", name: "Aistė Petraitė" },
        { id: "imap-1", kind: "imap", email: "aiste@imone.lt", name: "" },
      ],
    },
    prefs: {},
    messages: messages(),
    labels: [
      { id: "Label_1", name: "Darbas" },
      { id: "Label_2", name: "Šeima" },
    ],
    projects: [{ id: 1, name: "Biudžetas", description: "Metinis biudžetas", threads: 1 }],
    threadProjects: { t6: 1 },
    contacts: [
      { name: "Šarūnas Jonaitis", email: "sarunas@pavyzdys.lt", score: 12 },
      { name: "Rūta Kazlauskienė", email: "ruta@imone.lt", score: 8 },
      { name: "", email: "jonas@pavyzdys.lt", score: 2 },
    ],
    scheduled: [
      {
        id: 1,
        kind: "send",
        run_at: FIXTURE_NOW + 2 * HOUR,
        payload: JSON.stringify({
          to: "jonas@pavyzdys.lt",
          cc: "",
          subject: "Planas",
          body: "Sveiki",
          thread_id: null,
          reply_to_message_id: null,
          attachments: [],
          forward_from: null,
          draft_id: null,
          signature_html: null,
          inline_images: [],
        }),
        label: "Planas → jonas@pavyzdys.lt",
      },
      { id: 2, kind: "snooze", run_at: FIXTURE_NOW + DAY, payload: "t3", label: "Savaitės pasiūlymai" },
    ],
    invites: [
      invite("needsAction", 1),
      invite("accepted", 2),
      invite("tentative", 3),
      invite("declined", 4),
      invite("cancelled", 5, { method: "CANCEL" }),
      invite("superseded", 6),
      invite("needsAction", 7, {
        message_id: "inv-error",
        error: "Nėra prieigos prie kalendoriaus",
        error_kind: "permission",
        imported: false,
      }),
    ],
    digest: {
      summary: "Šiandien laukia du atsakymai ir viena sąskaita.",
      open: [{ thread_id: "t1", subject: "Susitikimas ketvirtadienį", text: "Šarūnas laukia atsakymo", amount: null }],
      dev_tasks: [],
      billing: [{ thread_id: "t7", subject: "Sąskaita Nr. 42", text: "Apmokėti iki penktadienio", amount: "120,00 €" }],
      answered: [],
      other: "Naujienlaiškiai ir pranešimai apie nuolaidas.",
      threads: 6,
    },
    usage: {
      total: usageRow("total", 14, 0.42),
      by_feature: [usageRow("summary", 9, 0.2), usageRow("reply", 5, 0.22)],
      by_day: [usageRow("2026-12-15", 6, 0.18), usageRow("2026-12-16", 8, 0.24)],
      by_model: [usageRow("api · claude-sonnet", 14, 0.42)],
    },
    storage: {
      app_bytes: 48_000_000,
      data_bytes: 125_829_120,
      accounts: [
        { email: "aiste@tarnbell.lt", name: "Aistė Petraitė", bytes: 120_000_000, messages: 8 },
        { email: "aiste@imone.lt", name: "", bytes: 5_829_120, messages: 0 },
      ],
      secrets: "file",
    },
    calendar: { state: "ok", email: "aiste@tarnbell.lt", message: "" },
    update: { current: "0.23.0", available: null, notes: null, source_dir: "", source_found: false },
    syncResult: { changed: 0, new_mail: [], full: false },
    dataDir: "/home/aiste/.local/share/lt.brindle.tarnbell",
    autostart: false,
    mailboxes: {
      "imap-1": {
        account_email: "aiste@imone.lt",
        messages: [
          message({
            id: "i1",
            thread_id: "ti1",
            from_addr: "Kolega <kolega@imone.lt>",
            subject: "Darbo laiškas",
            snippet: "Labas iš IMAP dėžutės",
            body_text: "Labas iš IMAP dėžutės",
            internal_date: FIXTURE_NOW - 4 * HOUR,
            labels: "INBOX,UNREAD",
            is_unread: true,
          }),
        ],
      },
    },
  };
}

export function toListItem(m: Message, threadCount: number, starred: boolean): ListItem {
  return {
    id: m.id,
    thread_id: m.thread_id,
    from_addr: m.from_addr,
    to_addr: m.to_addr,
    subject: m.subject,
    snippet: m.snippet,
    date: m.date,
    internal_date: m.internal_date,
    is_unread: m.is_unread,
    is_starred: starred,
    has_attachments: m.attachments.length > 0,
    thread_count: threadCount,
    summary: m.summary,
    category: m.category,
    labels: m.labels,
  };
}
