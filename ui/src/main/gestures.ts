/**
 * The head gestures by the names the labels beside the pointer give them
 * (the native side shows the same words), so Status, the samples and the
 * labels call each gesture one thing.
 */
export const gestureLabels: Readonly<Record<string, string>> = {
  center: 'Nod: center',
  sleep: 'Head shake: sleep',
  wake: 'Head shake: wake up',
};
