import { Switch } from "@/components/ui/switch";
import { usePrefs } from "@/prefs";
import { SettingsRow } from "./SettingsRow";

type BoolPref = "notifications" | "calendarAuto" | "confirmSend" | "replyAllDefault" | "emojiAuto" | "aiThreadSummary";

export function PrefSwitch({ label, pref }: { label: string; pref: BoolPref }) {
  const { prefs, setPref } = usePrefs();
  return (
    <SettingsRow label={label}>
      <Switch aria-label={label} checked={prefs[pref]} onCheckedChange={(on) => setPref(pref, on)} />
    </SettingsRow>
  );
}

