import { NamedTextListEditor } from "./NamedTextListEditor";
import { SettingsGroup } from "./SettingsGroup";
import type { SettingsEditor } from "./useSettingsEditor";

export function SnippetsSection({ editor }: { editor: SettingsEditor }) {
  return (
    <SettingsGroup title="Šablonai">
      <div className="p-4">
        <NamedTextListEditor
          items={editor.draft.templates}
          onChange={(templates) => editor.change({ templates })}
          namePlaceholder="Pavadinimas, pvz. „Sąskaitos priminimas“"
          bodyPlaceholder="Šablono tekstas"
          addLabel="Pridėti šabloną"
        />
      </div>
    </SettingsGroup>
  );
}
