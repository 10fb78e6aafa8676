import { useEffect, useState } from "react";
import { Switch } from "@/components/ui/switch";
import { toast } from "@/components/ui/toaster";
import { commandApi } from "@/lib/commandApi";
import { errorText } from "@/lib/errors";
import { SettingsRow } from "./SettingsRow";

// Start with the desktop session (the XDG autostart entry).
export function AutostartRow() {
  const [state, setState] = useState<boolean | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let live = true;
    commandApi.getAutostart().then(
      (on) => live && setState(on),
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, []);
  const change = async (on: boolean) => {
    try {
      await commandApi.setAutostart(on);
      setState(on);
    } catch (e) {
      toast.error(errorText(e));
    }
  };
  return (
    <SettingsRow label="Paleisti prisijungus prie kompiuterio">
      <Switch
        aria-label="Paleisti prisijungus prie kompiuterio"
        checked={state ?? false}
        disabled={state === null || failed}
        onCheckedChange={(on) => void change(on)}
      />
    </SettingsRow>
  );
}
