// AI commands and the calendar invitations.
import type { Handlers } from "./types";

export const aiHandlers: Handlers = {
  ask_mail: (a) => {
    if (!String(a.question).trim()) throw "Įrašyk klausimą";
    return {
      answer: "Šarūnas siūlo susitikti ketvirtadienį 14 val. [1]",
      sources: [
        {
          n: 1,
          account_id: "main",
          account_email: "aiste@tarnbell.lt",
          thread_id: "t1",
          subject: "Susitikimas ketvirtadienį",
          from: '"Šarūnas Jonaitis" <sarunas@pavyzdys.lt>',
          date_ms: Date.UTC(2026, 11, 16, 7, 0),
        },
      ],
      searched: 12,
    };
  },
  summarize_messages: (a) => (a.ids as string[]).map((id) => [id, "Trumpa santrauka."]),
  summarize_thread: (a) => (a.cachedOnly ? null : "Šarūnas klausia, ar tinka susitikimas ketvirtadienį 14 val."),
  draft_reply: () => "Labas, Šarūnai,\n\nTinka, iki ketvirtadienio.\n",
  compose_draft: () => ({ subject: "Susitikimas", body: "Sveiki,\n\nSiūlau susitikti ketvirtadienį.\n" }),
  check_grammar: (a) => String(a.text),
  test_ai: () => "Veikia.",
  ai_models: (a) => {
    if (a.provider === "custom" && !a.baseUrl) throw "Įvesk modelio adresą";
    return ["claude-sonnet", "claude-haiku"];
  },
  ai_usage: (_a, { data }) => data.usage,
  categorize_inbox: () => 0,
  daily_digest: (_a, { data }) => data.digest,
  learn_style: () => "Rašai trumpai ir mandagiai.",
  list_projects: (_a, { data }) => data.projects,
  suggest_projects: () => [{ name: "Kelionės", description: "Kelionių planai" }],
  save_projects: (a, { data }) => {
    let next = Math.max(0, ...data.projects.map((p) => p.id)) + 1;
    data.projects = (a.projects as Array<{ id: number; name: string; description: string }>).map((p) => ({
      id: p.id > 0 ? p.id : next++,
      name: p.name,
      description: p.description ?? "",
      threads: 0,
    }));
    return data.projects;
  },
  assign_projects: () => 0,
  set_thread_project: (a, { data }) => {
    if (Number(a.projectId) === 0) delete data.threadProjects[String(a.threadId)];
    else data.threadProjects[String(a.threadId)] = Number(a.projectId);
    return null;
  },
  thread_project: (a, { data }) => data.threadProjects[String(a.threadId)] ?? null,
  calendar_status: (_a, { data }) => data.calendar,
  calendar_login: (_a, { data }) => data.settings.account_email,
  invite_for: (a, { data }) => {
    const inv = data.invites.find((i) => i.message_id === a.messageId);
    if (!inv) throw "Laiške nėra kvietimo";
    return inv;
  },
  respond_invite: (a, { data }) => {
    if (!["accepted", "tentative", "declined"].includes(String(a.response))) throw "Neteisingas atsakymas";
    const inv = data.invites.find((i) => i.message_id === a.messageId);
    if (!inv) throw "Nepavyko perskaityti kvietimo";
    inv.status = a.response as typeof inv.status;
    return inv;
  },
  add_invite_to_calendar: (a, { data }) => {
    const inv = data.invites.find((i) => i.message_id === a.messageId);
    if (!inv) throw "Nepavyko perskaityti kvietimo";
    inv.imported = true;
    inv.gcal_id = inv.gcal_id || "gcal-new";
    return inv;
  },
};
