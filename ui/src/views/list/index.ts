export { MessageList, type MessageListProps } from "./MessageList";
export { ListColumn, type ListColumnProps } from "./ListColumn";
export { useListActions, type ListActions, type CustomStep, type Selection } from "./useListActions";
export type { ThreadAction } from "./threadActions";
