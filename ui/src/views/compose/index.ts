export { ComposeView, type ComposeViewProps, type ComposeOpening } from "./ComposeView";
export { resetContacts } from "./contacts";
