import { Input } from "@/components/ui/input";
import type { SettingsEditor } from "./useSettingsEditor";
import type { SecretKey } from "./settingsRules";

// A password field of a stored secret: saved when left with text in it,
// never while it is being typed.
export function SecretInput({ editor, field, stored, placeholder, label }: { editor: SettingsEditor; field: SecretKey; stored: boolean; placeholder: string; label: string }) {
  return (
    <Input
      type="password"
      aria-label={label}
      autoComplete="off"
      spellCheck={false}
      className="w-72"
      value={editor.secrets[field]}
      placeholder={stored ? "palik tuščią, jei nekeiti" : placeholder}
      onFocus={() => editor.focusSecret(field)}
      onChange={(e) => editor.setSecret(field, e.target.value)}
      onBlur={(e) => {
        editor.focusSecret(null);
        if (e.target.value !== "") void editor.save();
      }}
    />
  );
}

export function storedMark(stored: boolean) {
  return stored ? <span className="ml-2 text-xs font-normal text-emerald-600">išsaugotas</span> : null;
}
