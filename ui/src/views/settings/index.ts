export { SettingsScreen, type SettingsScreenProps } from "./SettingsScreen";
export { AddAccountDialog, type AddAccountDialogProps } from "./AddAccountDialog";
