// Stand-in until the settings screen lands.
import type { AccountsInfo, Settings } from "@/lib/types";
import { Button } from "@/components/ui/button";

export interface SettingsScreenProps {
  settings: Settings;
  accounts: AccountsInfo;
  onClose: () => void;
  onSaved: () => void;
  onSignIn: () => void;
  onSignOut: () => void;
  onRunUpdate: () => void;
  onAddMailbox: () => void;
  onSwitchMailbox: (id: string) => void;
  onRemoveMailbox: (id: string) => void;
}

export function SettingsScreen({ onClose }: SettingsScreenProps) {
  return (
    <div className="p-6">
      <h1 className="mb-4 text-lg font-semibold">Nustatymai</h1>
      <Button variant="outline" onClick={onClose}>
        Uždaryti
      </Button>
    </div>
  );
}
