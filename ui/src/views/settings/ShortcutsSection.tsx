import { SHORTCUT_LIST } from "@/views/main/shortcuts";
import { SettingsGroup } from "./SettingsGroup";

export function ShortcutsSection() {
  return (
    <SettingsGroup title="Klaviatūros trumpiniai">
      {SHORTCUT_LIST.map((s) => (
        <div key={s.key} className="flex items-center justify-between px-4 py-2 text-sm">
          <span>{s.action}</span>
          <span className="kbd">{s.key}</span>
        </div>
      ))}
    </SettingsGroup>
  );
}
