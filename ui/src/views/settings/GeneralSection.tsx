import type { PrefsRecord } from "@/prefs";
import { usePrefs } from "@/prefs";
import { AutostartRow } from "./AutostartRow";
import { CalendarRow } from "./CalendarRow";
import { PrefSwitch } from "./PrefSwitch";
import { ChoiceSelect, type Choice } from "./ChoiceSelect";
import { SettingsGroup } from "./SettingsGroup";
import { SettingsRow } from "./SettingsRow";

const SYNC_CHOICES: Choice<number>[] = [
  { value: 30, label: "Kas 30 sekundžių" },
  { value: 60, label: "Kas minutę" },
  { value: 300, label: "Kas 5 minutes" },
  { value: 900, label: "Kas 15 minučių" },
  { value: 0, label: "Tik rankiniu būdu" },
];

const REMINDER_CHOICES: Choice<number>[] = [
  { value: 5, label: "Prieš 5 min." },
  { value: 10, label: "Prieš 10 min." },
  { value: 15, label: "Prieš 15 min." },
  { value: 30, label: "Prieš 30 min." },
  { value: 60, label: "Prieš 1 val." },
  { value: 1440, label: "Prieš 1 dieną" },
  { value: -1, label: "Nepriminti" },
];

const MARK_READ_CHOICES: Choice<PrefsRecord["markRead"]>[] = [
  { value: "open", label: "Iškart atidarius" },
  { value: "delay", label: "Po 3 sekundžių" },
  { value: "manual", label: "Tik rankiniu būdu" },
];

const IMAGE_CHOICES: Choice<PrefsRecord["remoteImages"]>[] = [
  { value: "always", label: "Rodyti visada" },
  { value: "ask", label: "Klausti" },
];


export function GeneralSection() {
  const { prefs, setPref } = usePrefs();
  return (
    <>
      <SettingsGroup title="Programa">
        <AutostartRow />
      </SettingsGroup>
      <SettingsGroup title="Sinchronizacija">
        <SettingsRow label="Tikrinti naujus laiškus">
          <ChoiceSelect label="Tikrinti naujus laiškus" value={prefs.syncInterval} choices={SYNC_CHOICES} onChange={(v) => setPref("syncInterval", v)} />
        </SettingsRow>
        <PrefSwitch label="Pranešti apie naują laišką" pref="notifications" />
      </SettingsGroup>
      <SettingsGroup title="Kalendorius">
        <PrefSwitch label="Dėti kvietimus į Google Calendar" pref="calendarAuto" />
        <SettingsRow label="Priminti prieš susitikimą">
          <ChoiceSelect label="Priminti prieš susitikimą" value={prefs.reminderMinutes} choices={REMINDER_CHOICES} onChange={(v) => setPref("reminderMinutes", v)} />
        </SettingsRow>
        <CalendarRow />
      </SettingsGroup>
      <SettingsGroup title="Skaitymas">
        <SettingsRow label="Pažymėti perskaitytu">
          <ChoiceSelect label="Pažymėti perskaitytu" value={prefs.markRead} choices={MARK_READ_CHOICES} onChange={(v) => setPref("markRead", v)} />
        </SettingsRow>
        <SettingsRow label="Išoriniai paveikslėliai">
          <ChoiceSelect label="Išoriniai paveikslėliai" value={prefs.remoteImages} choices={IMAGE_CHOICES} onChange={(v) => setPref("remoteImages", v)} />
        </SettingsRow>
      </SettingsGroup>
      <SettingsGroup title="Siuntimas">
        <PrefSwitch label="Patvirtinti prieš siunčiant" pref="confirmSend" />
        <PrefSwitch label="Visada atsakyti visiems" pref="replyAllDefault" />
      </SettingsGroup>
    </>
  );
}
