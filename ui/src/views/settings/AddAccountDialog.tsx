// Stand-in until the add-account dialog lands.
export interface AddAccountDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onAdded: (email: string) => void;
}

export function AddAccountDialog(_props: AddAccountDialogProps) {
  return null;
}
