// Nodes the page host inserts at the cursor once a picker has answered.

import type { Editor } from '@tiptap/core';
import type { PickedAsset } from '$lib/api/commands/assets';
import { pickStoredAsset, type PickedKind } from '$lib/views/values/pointer';

export type AssetKind = PickedKind;
export type AssetPick = (workspaceId: string, kind: AssetKind) => Promise<PickedAsset | null>;

/** Lets the user choose a file, stores it and inserts its node; a cancelled or failed pick inserts nothing (the pick tells of a refusal). */
export async function insertAssetFromFile(editor: Editor, workspaceId: string, kind: AssetKind, pick: AssetPick = pickStoredAsset): Promise<boolean> {
  if (!workspaceId) return false;
  let picked: PickedAsset | null;
  try {
    picked = await pick(workspaceId, kind);
  } catch {
    return false;
  }
  const assetId = picked && typeof picked.asset_id === 'string' ? picked.asset_id : '';
  if (assetId === '' || editor.isDestroyed) return false;
  const node = kind === 'image' ? { type: 'image', attrs: { assetId, alt: '' } } : { type: 'video', attrs: { assetId } };
  return editor.chain().focus().insertContent(node).run();
}

export const insertImageFromFile = (editor: Editor, workspaceId: string, pick?: AssetPick) => insertAssetFromFile(editor, workspaceId, 'image', pick);
export const insertVideoFromFile = (editor: Editor, workspaceId: string, pick?: AssetPick) => insertAssetFromFile(editor, workspaceId, 'video', pick);

const insertAtom = (editor: Editor, type: string, attrs: Record<string, unknown>) =>
  !editor.isDestroyed && editor.chain().focus().insertContent({ type, attrs }).run();

export const insertReference = (editor: Editor, objectId: string) => insertAtom(editor, 'reference', { objectId });
export const insertTypeReference = (editor: Editor, objectTypeId: string) => insertAtom(editor, 'typeReference', { objectTypeId });
export const insertWorkstreamReference = (editor: Editor, workstreamId: string) => insertAtom(editor, 'workstreamReference', { workstreamId });
export const insertFrame = (editor: Editor, frame: { whiteboardId: string; frameId: string; frameName: string }) => insertAtom(editor, 'frame', { ...frame });
export const insertObjectCardView = (editor: Editor, objectId: string, templateId: string, displayMode: 'card' | 'banner' | 'row') =>
  insertAtom(editor, 'objectCardView', { objectId, templateId, displayMode });
