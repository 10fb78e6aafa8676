import { Input } from "@/components/ui/input";
import { PrefSwitch } from "./PrefSwitch";
import { SettingsGroup } from "./SettingsGroup";
import { SettingsRow } from "./SettingsRow";
import { SignatureList } from "./SignatureList";
import type { SettingsEditor } from "./useSettingsEditor";

export function WritingSection({ editor, gmail }: { editor: SettingsEditor; gmail: boolean }) {
  const { draft } = editor;
  return (
    <>
      <SettingsGroup title="Siuntėjo vardas">
        <SettingsRow label="Vardas">
          <Input
            aria-label="Vardas"
            className="w-72"
            placeholder="Pvz. Jurvo Tendrukas"
            value={draft.user_name}
            onChange={(e) => editor.change({ user_name: e.target.value })}
          />
        </SettingsRow>
      </SettingsGroup>
      <SettingsGroup title="Rašymo pagalba">
        <PrefSwitch label="Emoji iš ženklų" pref="emojiAuto" />
      </SettingsGroup>
      <SettingsGroup title="Parašai">
        <SignatureList
          signatures={draft.signatures}
          sigDefault={draft.sig_default}
          accountEmail={editor.settings.account_email}
          gmail={gmail}
          onChange={(patch) => editor.change(patch)}
        />
      </SettingsGroup>
    </>
  );
}
