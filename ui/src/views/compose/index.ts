export { ComposeView, type ComposeViewProps, type ComposeOpening } from "./ComposeView";
