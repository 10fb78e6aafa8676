import { CalendarCheck, CalendarPlus, Check, RotateCw, ShieldCheck } from "lucide-react";
import { useEffect, useState } from "react";
import { toast } from "@/components/ui/toaster";
import { Button } from "@/components/ui/button";
import { cn, commandApi, errorText, subscribe, type InviteView } from "@/lib";
import { consoleUrl, dateTile, inviteState, inviteTimeText, offersCalendar } from "./inviteRules";
import { Spinner } from "@/components/ui/spinner";

const ANSWERS = [
  { id: "accepted", label: "Dalyvausiu", on: "bg-emerald-700 text-white hover:bg-emerald-700/90 border-emerald-700" },
  { id: "tentative", label: "Galbūt", on: "bg-amber-500 text-white hover:bg-amber-500/90 border-amber-500" },
  { id: "declined", label: "Nedalyvausiu", on: "bg-rose-600 text-white hover:bg-rose-600/90 border-rose-600" },
] as const;

type Busy = null | "accepted" | "tentative" | "declined" | "grant" | "retry";

export function InviteCard({ messageId }: { messageId: string }) {
  const [invite, setInvite] = useState<InviteView | null>(null);
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState<Busy>(null);

  useEffect(() => {
    let live = true;
    const read = () =>
      commandApi
        .inviteFor(messageId)
        .then((v) => live && setInvite(v))
        .catch(() => {})
        .finally(() => live && setLoading(false));
    read();
    const stop = subscribe("invites-changed", read);
    return () => {
      live = false;
      stop();
    };
  }, [messageId]);

  if (loading && !invite)
    return (
      <div className="mx-4 mb-3 flex items-center gap-2 text-sm text-muted-foreground">
        <Spinner className="size-4" /> Skaitomas kvietimas…
      </div>
    );
  if (!invite) return null;

  const { cancelled, past, superseded } = inviteState(invite, Date.now());
  const tile = dateTile(invite.start_ms);
  const hasError = invite.error !== "";
  const calendar = offersCalendar(invite);

  const answer = async (id: (typeof ANSWERS)[number]["id"], label: string) => {
    setBusy(id);
    try {
      const v = await commandApi.respondInvite(messageId, id);
      setInvite(v);
      toast.success(`Atsakyta: ${label}`, {
        description: v.error ? "Organizatoriui pranešta, bet kalendoriaus atnaujinti nepavyko" : "Organizatoriui pranešta",
      });
    } catch (e) {
      toast.error("Nepavyko atsakyti", { description: errorText(e) });
    } finally {
      setBusy(null);
    }
  };

  const addToCalendar = async (grant: boolean) => {
    setBusy(grant ? "grant" : "retry");
    try {
      if (grant) await commandApi.calendarLogin();
      const v = await commandApi.addInviteToCalendar(messageId);
      setInvite(v);
      if (v.error) toast.error("Nepavyko įdėti į kalendorių", { description: v.error });
      else toast.success("Įdėta į Google Calendar");
    } catch (e) {
      toast.error("Nepavyko", { description: errorText(e) });
    } finally {
      setBusy(null);
    }
  };

  const spin = (b: Busy) => busy === b && <Spinner className="size-3.5" />;
  const retryButton = (
    <Button size="sm" variant="outline" disabled={busy !== null} onClick={() => addToCalendar(false)}>
      {spin("retry") || <RotateCw className="size-3.5" />} Bandyti vėl
    </Button>
  );
  const url = invite.error_kind === "api" ? consoleUrl(invite.error) : null;

  return (
    <div
      data-invite={invite.status}
      className={cn(
        "mx-4 mb-3 rounded-lg border p-3",
        cancelled ? "border-rose-300 bg-rose-50/60 dark:border-rose-900 dark:bg-rose-950/30" : "border-sky-300 bg-sky-50/60 dark:border-sky-900 dark:bg-sky-950/30",
      )}
    >
      <div className="flex gap-3">
        <div
          className={cn(
            "flex h-12 w-11 shrink-0 flex-col items-center justify-center rounded-md border bg-background leading-none",
            cancelled ? "text-rose-600" : "text-sky-700 dark:text-sky-300",
          )}
        >
          <span className="text-[10px] font-semibold">{tile.month}</span>
          <span className="text-lg font-bold">{tile.day}</span>
        </div>
        <div className="min-w-0 flex-1 text-sm">
          <div className={cn("font-semibold", cancelled && "line-through")}>{invite.summary || "(be pavadinimo)"}</div>
          <div className="text-muted-foreground">
            {inviteTimeText(invite)}
            {invite.recurring && " kartojasi"}
          </div>
          {invite.location && <div className="text-muted-foreground">{invite.location}</div>}
          {invite.organizer && (
            <div className="text-xs text-muted-foreground">
              Organizatorius: {invite.organizer}
              {invite.attendees.length > 1 && ` · dalyvių: ${invite.attendees.length}`}
            </div>
          )}
        </div>
      </div>

      <div className="mt-3 flex flex-wrap items-center gap-2 text-sm">
        {cancelled ? (
          <span className="font-medium text-rose-600">Susitikimas atšauktas</span>
        ) : superseded ? (
          <span className="text-muted-foreground">Yra naujesnė šio kvietimo versija – žr. vėlesnį laišką</span>
        ) : past ? (
          <span className="text-muted-foreground">Susitikimas jau įvyko</span>
        ) : (
          <>
            <span className="mr-1 text-muted-foreground">Dalyvausite?</span>
            {ANSWERS.map((a) => (
              <Button
                key={a.id}
                size="sm"
                variant="outline"
                disabled={busy !== null}
                aria-pressed={invite.status === a.id}
                className={cn(invite.status === a.id && a.on)}
                onClick={() => answer(a.id, a.label)}
              >
                {spin(a.id)}
                {a.label}
              </Button>
            ))}
          </>
        )}
        <div className="ml-auto">
          {!calendar ? null : invite.gcal_id && !hasError && !cancelled ? (
            <span className="flex items-center gap-1 text-xs text-emerald-700 dark:text-emerald-400">
              <Check className="size-3.5" /> Google Calendar
            </span>
          ) : !invite.gcal_id && !hasError && !cancelled && !past && !superseded ? (
            <Button size="sm" variant="ghost" disabled={busy !== null} onClick={() => addToCalendar(false)}>
              {spin("retry") || <CalendarPlus className="size-3.5" />} Pridėti į kalendorių
            </Button>
          ) : null}
        </div>
      </div>

      {calendar && hasError && !cancelled && !past && (
        <div className="mt-3 flex flex-wrap items-center gap-2 rounded-md border border-amber-300 bg-amber-50 px-3 py-2 text-xs text-amber-900 dark:border-amber-800 dark:bg-amber-950/40 dark:text-amber-200">
          {invite.error_kind === "permission" ? (
            <>
              <span className="flex-1">
                Kad susitikimai patektų į Google Calendar
                {invite.calendar_email && ` (${invite.calendar_email})`}, reikia vieną kartą leisti prieigą.
              </span>
              <Button size="sm" variant="outline" disabled={busy !== null} onClick={() => addToCalendar(true)}>
                {spin("grant") || <ShieldCheck className="size-3.5" />} Leisti prieigą
              </Button>
            </>
          ) : invite.error_kind === "api" ? (
            <>
              <span className="flex-1">Google Cloud projekte neįjungtas Google Calendar API.</span>
              {url && (
                <Button size="sm" variant="outline" onClick={() => commandApi.openLink(url).catch(() => {})}>
                  <CalendarCheck className="size-3.5" />
                  Įjungti
                </Button>
              )}
              {retryButton}
            </>
          ) : (
            <>
              <span className="flex-1">Nepavyko įdėti į kalendorių: {invite.error}</span>
              {retryButton}
            </>
          )}
        </div>
      )}
    </div>
  );
}
