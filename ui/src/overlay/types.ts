export type FeedbackKindName = 'mode' | 'keyClick' | 'voice' | 'gesture';

export interface FeedbackLabel {
  id: number;
  kind: FeedbackKindName;
  text: string;
}

export interface FeedbackView {
  labels: FeedbackLabel[];
  left: boolean;
  up: boolean;
}

export const emptyView = (): FeedbackView => ({ labels: [], left: false, up: false });
