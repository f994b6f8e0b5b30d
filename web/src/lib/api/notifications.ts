// System notifications through the desktop shell's notification service.
// The web view's own permission answers first when it has been decided; the
// shell is asked only while it reads "default".

import { invokeCommand } from './command';

export type SystemNotification = { title: string; body: string };

export type NotificationService = {
  isPermissionGranted(): Promise<boolean>;
  requestPermission(): Promise<string>;
  notify(notification: SystemNotification): Promise<void>;
};

type WebViewNotification = { permission?: string } | undefined;

const webViewPermission = (): string | undefined =>
  ((globalThis as { Notification?: WebViewNotification }).Notification)?.permission;

export const shellNotifications: NotificationService = {
  async isPermissionGranted() {
    const own = webViewPermission();
    if (own !== undefined && own !== 'default') return own === 'granted';
    return (await invokeCommand<unknown>('plugin:notification|is_permission_granted')) === true;
  },
  async requestPermission() {
    const answer = await invokeCommand<unknown>('plugin:notification|request_permission');
    return typeof answer === 'string' ? answer : 'denied';
  },
  async notify({ title, body }) {
    await invokeCommand<null>('plugin:notification|notify', { title, body });
  }
};

/** True when notifications may be shown: granted already, or asked now and granted. */
export async function ensureNotificationPermission(service: NotificationService): Promise<boolean> {
  if (await service.isPermissionGranted()) return true;
  return (await service.requestPermission()) === 'granted';
}
