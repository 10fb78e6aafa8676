export { MessageList, type MessageListProps } from "./MessageList";
export { ListColumn, type ListColumnProps } from "./ListColumn";
export { useListActions, type ListActions } from "./useListActions";
