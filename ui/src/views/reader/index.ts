export { ThreadView, type ThreadViewProps } from "./ThreadView";
