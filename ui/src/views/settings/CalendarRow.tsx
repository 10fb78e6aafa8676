import { useCallback, useEffect, useState } from "react";
import { Button } from "@/components/ui/button";
import { toast } from "@/components/ui/toaster";
import { commandApi } from "@/lib/commandApi";
import { errorText } from "@/lib/errors";
import type { CalStatus } from "@/lib/types";
import { consoleUrl } from "@/views/reader/inviteRules";
import { SettingsRow } from "./SettingsRow";
import { Spinner } from "@/components/ui/spinner";

export function calendarHint(status: CalStatus | null): string {
  if (status === null) return "Tikrinama…";
  switch (status.state) {
    case "ok":
      return `✓ Prijungta: ${status.email}`;
    case "permission":
      return "Neprijungta – reikia vieną kartą leisti prieigą (atsidarys Google langas)";
    case "api":
      return "Google Cloud projekte neįjungtas Google Calendar API";
    case "no_account":
      return "Reikia prijungtos Gmail dėžutės";
    default:
      return `Klaida: ${status.message}`;
  }
}

export function CalendarRow() {
  const [status, setStatus] = useState<CalStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const read = useCallback(() => {
    commandApi.calendarStatus().then(setStatus, () => {});
  }, []);
  useEffect(read, [read]);

  const login = async () => {
    setBusy(true);
    try {
      toast.success(`Kalendorius prijungtas: ${await commandApi.calendarLogin()}`);
    } catch (e) {
      toast.error("Nepavyko", { description: errorText(e) });
    } finally {
      setBusy(false);
      read();
    }
  };

  // Only an https address on the Google Cloud console is ever opened.
  const enableUrl = status?.state === "api" ? consoleUrl(status.message) : null;
  return (
    <SettingsRow label="Google Calendar" hint={calendarHint(status)}>
      {status?.state === "api" ? (
        <>
          {enableUrl && (
            <Button size="sm" onClick={() => void commandApi.openLink(enableUrl).catch(() => {})}>
              Įjungti
            </Button>
          )}
          <Button size="sm" variant="outline" onClick={read}>
            Tikrinti
          </Button>
        </>
      ) : status && status.state !== "no_account" ? (
        <Button size="sm" variant="outline" disabled={busy} onClick={() => void login()}>
          {busy && <Spinner />}
          {status.state === "ok" ? "Prijungti iš naujo" : "Leisti prieigą"}
        </Button>
      ) : null}
    </SettingsRow>
  );
}
