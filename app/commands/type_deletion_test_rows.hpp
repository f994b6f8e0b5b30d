// The rows a deletion to the trash of ty-a wrote object by object, and those
// its undo left, as type_deletion_rows shows them, for the varied fixture
// of type_deletion_test.cpp: objects alone in the tree, then under one another.
#pragma once

#include <string_view>

namespace ombrel::app::type_deletion_expected {

// Four constant texts record the same set of tables in two states, after the objects of ty-a went
// to the trash and after that was undone, once for each of two tree shapes. Within a text, a
// heading such as == trash opens a table and the rows below it are JSON arrays, so a heading with
// nothing under it states that the table is empty. The deleted and undone texts of one shape
// belong together: what a snapshot in the first holds is what the tables of the second get back.
// Nothing here computes or compares; the constants are plain data, valid for the whole run of the
// program.
inline constexpr std::string_view kDeletedAlone = R"rows(== trash
["«id1»","o-s","{\"snapshot_version\":6,\"object\":{\"id\":\"o-s\",\"object_type_id\":\"ty-a\",\"name\":\"nom o-s\",\"icon\":null,\"is_template\":false,\"template_target_type_id\":null,\"created_at\":«t»,\"updated_at\":«t»,\"created_by\":null,\"updated_by\":null},\"property_values\":[{\"object_id\":\"o-s\",\"property_definition_id\":\"«id2»\",\"value\":\"\\\"o-s\\\"\"}],\"relation_values\":[],\"local_definitions\":[{\"id\":\"«id2»\",\"object_type_id\":null,\"owner_object_id\":\"o-s\",\"name\":\"d-1\",\"value_kind\":\"text\",\"container_kind\":\"single\",\"is_required\":false,\"is_shown_in_header\":false,\"default_value\":null,\"select_options\":null,\"allowed_object_type_ids\":null,\"position\":0}],\"tags\":[],\"content_pending\":false,\"children\":[]}",«t»,"p"]
["«id3»","o-t","{\"snapshot_version\":6,\"object\":{\"id\":\"o-t\",\"object_type_id\":\"ty-a\",\"name\":\"nom o-t\",\"icon\":null,\"is_template\":false,\"template_target_type_id\":null,\"created_at\":«t»,\"updated_at\":«t»,\"created_by\":null,\"updated_by\":null},\"property_values\":[{\"object_id\":\"o-t\",\"property_definition_id\":\"«id4»\",\"value\":\"\\\"x\\\"\"},{\"object_id\":\"o-t\",\"property_definition_id\":\"«id5»\",\"value\":\"[\\\"red\\\"]\"}],\"relation_values\":[],\"local_definitions\":[{\"id\":\"l-t\",\"object_type_id\":null,\"owner_object_id\":\"o-t\",\"name\":\"l-t\",\"value_kind\":\"text\",\"container_kind\":\"single\",\"is_required\":false,\"is_shown_in_header\":false,\"default_value\":null,\"select_options\":null,\"allowed_object_type_ids\":null,\"position\":0},{\"id\":\"«id4»\",\"object_type_id\":null,\"owner_object_id\":\"o-t\",\"name\":\"d-1\",\"value_kind\":\"text\",\"container_kind\":\"single\",\"is_required\":false,\"is_shown_in_header\":false,\"default_value\":null,\"select_options\":null,\"allowed_object_type_ids\":null,\"position\":1},{\"id\":\"«id5»\",\"object_type_id\":null,\"owner_object_id\":\"o-t\",\"name\":\"d-2\",\"value_kind\":\"multi_select\",\"container_kind\":\"single\",\"is_required\":false,\"is_shown_in_header\":false,\"default_value\":null,\"select_options\":null,\"allowed_object_type_ids\":null,\"position\":2}],\"tags\":[],\"content_pending\":false,\"children\":[]}",«t»,"p"]
["«id6»","o-u","{\"snapshot_version\":6,\"entry\":{\"id\":\"o-u\",\"entry_kind\":\"object\",\"parent_entry_id\":null,\"position\":4},\"object\":{\"id\":\"o-u\",\"object_type_id\":\"ty-a\",\"name\":\"nom o-u\",\"icon\":null,\"is_template\":false,\"template_target_type_id\":null,\"created_at\":«t»,\"updated_at\":«t»,\"created_by\":null,\"updated_by\":null},\"property_values\":[{\"object_id\":\"o-u\",\"property_definition_id\":\"«id7»\",\"value\":\"\\\"o-u\\\"\"}],\"relation_values\":[{\"object_id\":\"o-u\",\"property_definition_id\":\"l-u\",\"target_object_id\":\"o-a\",\"position\":0}],\"local_definitions\":[{\"id\":\"l-u\",\"object_type_id\":null,\"owner_object_id\":\"o-u\",\"name\":\"l-u\",\"value_kind\":\"relation\",\"container_kind\":\"single\",\"is_required\":false,\"is_shown_in_header\":false,\"default_value\":null,\"select_options\":null,\"allowed_object_type_ids\":null,\"position\":1},{\"id\":\"«id7»\",\"object_type_id\":null,\"owner_object_id\":\"o-u\",\"name\":\"d-1\",\"value_kind\":\"text\",\"container_kind\":\"single\",\"is_required\":false,\"is_shown_in_header\":false,\"default_value\":null,\"select_options\":null,\"allowed_object_type_ids\":null,\"position\":2}],\"tags\":[\"t-1\"],\"content_state\":[1,29,1,0,7,1,7,100,101,102,97,117,108,116,3,9,112,97,114,97,103,114,97,112,104,7,0,1,0,6,4,0,1,1,5,118,111,105,114,32,135,1,1,3,9,114,101,102,101,114,101,110,99,101,40,0,1,7,8,111,98,106,101,99,116,73,100,1,119,9,32,32,111,98,106,45,97,32,10,135,1,7,6,4,0,1,9,4,32,101,116,32,135,1,9,3,9,114,101,102,101,114,101,110,99,101,40,0,1,14,8,111,98,106,101,99,116,73,100,1,119,5,111,98,106,45,98,135,1,0,3,9,114,101,102,101,114,101,110,99,101,40,0,1,16,8,111,98,106,101,99,116,73,100,1,119,0,135,1,16,3,9,114,101,102,101,114,101,110,99,101,40,0,1,18,8,111,98,106,101,99,116,73,100,1,119,3,32,9,32,135,1,18,3,9,114,101,102,101,114,101,110,99,101,135,1,20,3,14,111,98,106,101,99,116,67,97,114,100,86,105,101,119,7,0,1,21,3,9,112,97,114,97,103,114,97,112,104,7,0,1,22,3,9,114,101,102,101,114,101,110,99,101,40,0,1,23,8,111,98,106,101,99,116,73,100,1,119,9,111,98,106,45,105,110,110,101,114,40,0,1,21,8,111,98,106,101,99,116,73,100,1,119,8,111,98,106,45,99,97,114,100,135,1,21,3,9,112,97,114,97,103,114,97,112,104,7,0,1,26,3,9,114,101,102,101,114,101,110,99,101,40,0,1,27,8,111,98,106,101,99,116,73,100,1,119,5,111,98,106,45,97,135,1,27,3,9,114,101,102,101,114,101,110,99,101,40,0,1,29,8,111,98,106,101,99,116,73,100,1,125,42,135,1,26,3,4,108,105,110,107,40,0,1,31,8,111,98,106,101,99,116,73,100,1,119,17,111,98,106,45,110,111,116,45,97,45,109,101,110,116,105,111,110,135,1,31,3,9,112,97,114,97,103,114,97,112,104,7,0,1,33,6,4,0,1,34,5,111,98,106,45,99,0],\"content_pending\":false,\"children\":[]}",«t»,"p"]
["«id8»","o-v","{\"snapshot_version\":6,\"entry\":{\"id\":\"o-v\",\"entry_kind\":\"object\",\"parent_entry_id\":\"o-a\",\"position\":1},\"object\":{\"id\":\"o-v\",\"object_type_id\":\"ty-a\",\"name\":\"nom o-v\",\"icon\":null,\"is_template\":false,\"template_target_type_id\":null,\"created_at\":«t»,\"updated_at\":«t»,\"created_by\":null,\"updated_by\":null},\"property_values\":[{\"object_id\":\"o-v\",\"property_definition_id\":\"«id9»\",\"value\":\"\\\"o-v\\\"\"}],\"relation_values\":[],\"local_definitions\":[{\"id\":\"«id9»\",\"object_type_id\":null,\"owner_object_id\":\"o-v\",\"name\":\"d-1\",\"value_kind\":\"text\",\"container_kind\":\"single\",\"is_required\":false,\"is_shown_in_header\":false,\"default_value\":null,\"select_options\":null,\"allowed_object_type_ids\":null,\"position\":0}],\"tags\":[],\"content_pending\":false,\"children\":[]}",«t»,"p"]
["«id10»","tpl","{\"snapshot_version\":6,\"object\":{\"id\":\"tpl\",\"object_type_id\":\"ty-a\",\"name\":\"nom tpl\",\"icon\":null,\"is_template\":true,\"template_target_type_id\":\"ty-a\",\"created_at\":«t»,\"updated_at\":«t»,\"created_by\":null,\"updated_by\":null},\"property_values\":[{\"object_id\":\"tpl\",\"property_definition_id\":\"«id11»\",\"value\":\"\\\"tpl\\\"\"}],\"relation_values\":[],\"local_definitions\":[{\"id\":\"«id11»\",\"object_type_id\":null,\"owner_object_id\":\"tpl\",\"name\":\"d-1\",\"value_kind\":\"text\",\"container_kind\":\"single\",\"is_required\":false,\"is_shown_in_header\":false,\"default_value\":null,\"select_options\":null,\"allowed_object_type_ids\":null,\"position\":0}],\"tags\":[],\"content_pending\":false,\"children\":[]}",«t»,"p"]
== objects
["o-a","page","nom o-a",null,0,null,«t»,«t»,null,null]
["o-b","page","nom o-b",null,0,null,«t»,«t»,null,null]
["o-c","page","nom o-c",null,0,null,«t»,«t»,null,null]
["o-d","page","nom o-d",null,0,null,«t»,«t»,null,null]
["o-x","page","nom o-x",null,0,null,«t»,«t»,null,null]
["wb","whiteboard","nom wb",null,0,null,«t»,«t»,null,null]
["task-1","task","nom task-1",null,0,null,«t»,«t»,null,null]
== tree_entries
["o-a","object",null,0]
["o-b","object",null,1]
["o-c","object",null,2]
["wb","object",null,3]
["o-d","object","o-a",0]
== property_definitions
["l-1",null,"o-b","l-1","text","single",0,0,null,null,null,0]
["l-b",null,"o-b","l-b","relation","single",0,0,null,null,null,1]
== property_values
== relation_values
["o-b","l-b","o-u",0]
== object_tags
["o-a","t-1"]
["o-b","t-1"]
["o-a","t-2"]
== object_content_updates
== object_references
== search_index
== object_events
["«id12»","o-u","tag",null,null,"t-1",null,"{\"id\":\"t-1\",\"name\":\"Rouge\"}",«t»,0,null,0,null,8]
== object_types
["page","Page","Pages",null,null,1,0,0,0,null,""]
["whiteboard","Whiteboard","Whiteboards",null,null,1,0,0,0,null,""]
["task","Tâche","Tâches",null,null,1,0,0,0,null,""]
["ty-b","Beta","Beta",null,null,0,4,0,0,null,""]
== object_type_views
== sync_queue
[11,"trash","«id1»","upsert",«t»] 6a24b3c0efae8ea9
[12,"object","o-t","delete",«t»] fb1038fc54c582bf
[13,"object","o-u","delete",«t»] 48f7ab10b9b2e622
[14,"object","o-v","delete",«t»] d9efe8fc6f9326fd
[15,"object","tpl","delete",«t»] dbab68a1f3eb2bdc
[16,"trash","«id3»","upsert",«t»] 2da7644bd1ee775c
[17,"trash","«id6»","upsert",«t»] 689992e7ac7a9bb3
[18,"trash","«id8»","upsert",«t»] 012f1052a2c01d16
[19,"trash","«id10»","upsert",«t»] 2312f94e18adf395
[20,"object_type","ty-a","delete",«t»] 4651c1430f03f1b4
)rows";

// Here o-v and o-c were under o-u, at 0 and 1, as kUndoneNested shows. Objects go one at a time,
// so when o-u leaves, its children move up to the root, o-v to 4 and o-c to 5. The snapshot of o-v
// is taken after that move, which is why its entry has a null parent and position 4 rather than
// o-u and 0. The page o-c is not of type ty-a, so it stays in objects and keeps root position 5.
// The numbers are not closed up: the root now holds 0, 1, 3 and 5.
inline constexpr std::string_view kDeletedNested = R"rows(== trash
["«id1»","o-s","{\"snapshot_version\":6,\"object\":{\"id\":\"o-s\",\"object_type_id\":\"ty-a\",\"name\":\"nom o-s\",\"icon\":null,\"is_template\":false,\"template_target_type_id\":null,\"created_at\":«t»,\"updated_at\":«t»,\"created_by\":null,\"updated_by\":null},\"property_values\":[{\"object_id\":\"o-s\",\"property_definition_id\":\"«id2»\",\"value\":\"\\\"o-s\\\"\"}],\"relation_values\":[],\"local_definitions\":[{\"id\":\"«id2»\",\"object_type_id\":null,\"owner_object_id\":\"o-s\",\"name\":\"d-1\",\"value_kind\":\"text\",\"container_kind\":\"single\",\"is_required\":false,\"is_shown_in_header\":false,\"default_value\":null,\"select_options\":null,\"allowed_object_type_ids\":null,\"position\":0}],\"tags\":[],\"content_pending\":false,\"children\":[]}",«t»,"p"]
["«id3»","o-t","{\"snapshot_version\":6,\"object\":{\"id\":\"o-t\",\"object_type_id\":\"ty-a\",\"name\":\"nom o-t\",\"icon\":null,\"is_template\":false,\"template_target_type_id\":null,\"created_at\":«t»,\"updated_at\":«t»,\"created_by\":null,\"updated_by\":null},\"property_values\":[{\"object_id\":\"o-t\",\"property_definition_id\":\"«id4»\",\"value\":\"\\\"x\\\"\"},{\"object_id\":\"o-t\",\"property_definition_id\":\"«id5»\",\"value\":\"[\\\"red\\\"]\"}],\"relation_values\":[],\"local_definitions\":[{\"id\":\"l-t\",\"object_type_id\":null,\"owner_object_id\":\"o-t\",\"name\":\"l-t\",\"value_kind\":\"text\",\"container_kind\":\"single\",\"is_required\":false,\"is_shown_in_header\":false,\"default_value\":null,\"select_options\":null,\"allowed_object_type_ids\":null,\"position\":0},{\"id\":\"«id4»\",\"object_type_id\":null,\"owner_object_id\":\"o-t\",\"name\":\"d-1\",\"value_kind\":\"text\",\"container_kind\":\"single\",\"is_required\":false,\"is_shown_in_header\":false,\"default_value\":null,\"select_options\":null,\"allowed_object_type_ids\":null,\"position\":1},{\"id\":\"«id5»\",\"object_type_id\":null,\"owner_object_id\":\"o-t\",\"name\":\"d-2\",\"value_kind\":\"multi_select\",\"container_kind\":\"single\",\"is_required\":false,\"is_shown_in_header\":false,\"default_value\":null,\"select_options\":null,\"allowed_object_type_ids\":null,\"position\":2}],\"tags\":[],\"content_pending\":false,\"children\":[]}",«t»,"p"]
["«id6»","o-u","{\"snapshot_version\":6,\"entry\":{\"id\":\"o-u\",\"entry_kind\":\"object\",\"parent_entry_id\":null,\"position\":4},\"object\":{\"id\":\"o-u\",\"object_type_id\":\"ty-a\",\"name\":\"nom o-u\",\"icon\":null,\"is_template\":false,\"template_target_type_id\":null,\"created_at\":«t»,\"updated_at\":«t»,\"created_by\":null,\"updated_by\":null},\"property_values\":[{\"object_id\":\"o-u\",\"property_definition_id\":\"«id7»\",\"value\":\"\\\"o-u\\\"\"}],\"relation_values\":[{\"object_id\":\"o-u\",\"property_definition_id\":\"l-u\",\"target_object_id\":\"o-a\",\"position\":0}],\"local_definitions\":[{\"id\":\"l-u\",\"object_type_id\":null,\"owner_object_id\":\"o-u\",\"name\":\"l-u\",\"value_kind\":\"relation\",\"container_kind\":\"single\",\"is_required\":false,\"is_shown_in_header\":false,\"default_value\":null,\"select_options\":null,\"allowed_object_type_ids\":null,\"position\":1},{\"id\":\"«id7»\",\"object_type_id\":null,\"owner_object_id\":\"o-u\",\"name\":\"d-1\",\"value_kind\":\"text\",\"container_kind\":\"single\",\"is_required\":false,\"is_shown_in_header\":false,\"default_value\":null,\"select_options\":null,\"allowed_object_type_ids\":null,\"position\":2}],\"tags\":[\"t-1\"],\"content_state\":[1,29,1,0,7,1,7,100,101,102,97,117,108,116,3,9,112,97,114,97,103,114,97,112,104,7,0,1,0,6,4,0,1,1,5,118,111,105,114,32,135,1,1,3,9,114,101,102,101,114,101,110,99,101,40,0,1,7,8,111,98,106,101,99,116,73,100,1,119,9,32,32,111,98,106,45,97,32,10,135,1,7,6,4,0,1,9,4,32,101,116,32,135,1,9,3,9,114,101,102,101,114,101,110,99,101,40,0,1,14,8,111,98,106,101,99,116,73,100,1,119,5,111,98,106,45,98,135,1,0,3,9,114,101,102,101,114,101,110,99,101,40,0,1,16,8,111,98,106,101,99,116,73,100,1,119,0,135,1,16,3,9,114,101,102,101,114,101,110,99,101,40,0,1,18,8,111,98,106,101,99,116,73,100,1,119,3,32,9,32,135,1,18,3,9,114,101,102,101,114,101,110,99,101,135,1,20,3,14,111,98,106,101,99,116,67,97,114,100,86,105,101,119,7,0,1,21,3,9,112,97,114,97,103,114,97,112,104,7,0,1,22,3,9,114,101,102,101,114,101,110,99,101,40,0,1,23,8,111,98,106,101,99,116,73,100,1,119,9,111,98,106,45,105,110,110,101,114,40,0,1,21,8,111,98,106,101,99,116,73,100,1,119,8,111,98,106,45,99,97,114,100,135,1,21,3,9,112,97,114,97,103,114,97,112,104,7,0,1,26,3,9,114,101,102,101,114,101,110,99,101,40,0,1,27,8,111,98,106,101,99,116,73,100,1,119,5,111,98,106,45,97,135,1,27,3,9,114,101,102,101,114,101,110,99,101,40,0,1,29,8,111,98,106,101,99,116,73,100,1,125,42,135,1,26,3,4,108,105,110,107,40,0,1,31,8,111,98,106,101,99,116,73,100,1,119,17,111,98,106,45,110,111,116,45,97,45,109,101,110,116,105,111,110,135,1,31,3,9,112,97,114,97,103,114,97,112,104,7,0,1,33,6,4,0,1,34,5,111,98,106,45,99,0],\"content_pending\":false,\"children\":[]}",«t»,"p"]
["«id8»","o-v","{\"snapshot_version\":6,\"entry\":{\"id\":\"o-v\",\"entry_kind\":\"object\",\"parent_entry_id\":null,\"position\":4},\"object\":{\"id\":\"o-v\",\"object_type_id\":\"ty-a\",\"name\":\"nom o-v\",\"icon\":null,\"is_template\":false,\"template_target_type_id\":null,\"created_at\":«t»,\"updated_at\":«t»,\"created_by\":null,\"updated_by\":null},\"property_values\":[{\"object_id\":\"o-v\",\"property_definition_id\":\"«id9»\",\"value\":\"\\\"o-v\\\"\"}],\"relation_values\":[],\"local_definitions\":[{\"id\":\"«id9»\",\"object_type_id\":null,\"owner_object_id\":\"o-v\",\"name\":\"d-1\",\"value_kind\":\"text\",\"container_kind\":\"single\",\"is_required\":false,\"is_shown_in_header\":false,\"default_value\":null,\"select_options\":null,\"allowed_object_type_ids\":null,\"position\":0}],\"tags\":[],\"content_pending\":false,\"children\":[]}",«t»,"p"]
["«id10»","tpl","{\"snapshot_version\":6,\"object\":{\"id\":\"tpl\",\"object_type_id\":\"ty-a\",\"name\":\"nom tpl\",\"icon\":null,\"is_template\":true,\"template_target_type_id\":\"ty-a\",\"created_at\":«t»,\"updated_at\":«t»,\"created_by\":null,\"updated_by\":null},\"property_values\":[{\"object_id\":\"tpl\",\"property_definition_id\":\"«id11»\",\"value\":\"\\\"tpl\\\"\"}],\"relation_values\":[],\"local_definitions\":[{\"id\":\"«id11»\",\"object_type_id\":null,\"owner_object_id\":\"tpl\",\"name\":\"d-1\",\"value_kind\":\"text\",\"container_kind\":\"single\",\"is_required\":false,\"is_shown_in_header\":false,\"default_value\":null,\"select_options\":null,\"allowed_object_type_ids\":null,\"position\":0}],\"tags\":[],\"content_pending\":false,\"children\":[]}",«t»,"p"]
== objects
["o-a","page","nom o-a",null,0,null,«t»,«t»,null,null]
["o-b","page","nom o-b",null,0,null,«t»,«t»,null,null]
["o-c","page","nom o-c",null,0,null,«t»,«t»,null,null]
["o-d","page","nom o-d",null,0,null,«t»,«t»,null,null]
["o-x","page","nom o-x",null,0,null,«t»,«t»,null,null]
["wb","whiteboard","nom wb",null,0,null,«t»,«t»,null,null]
["task-1","task","nom task-1",null,0,null,«t»,«t»,null,null]
== tree_entries
["o-a","object",null,0]
["o-b","object",null,1]
["o-c","object",null,5]
["wb","object",null,3]
["o-d","object","o-a",0]
== property_definitions
["l-1",null,"o-b","l-1","text","single",0,0,null,null,null,0]
["l-b",null,"o-b","l-b","relation","single",0,0,null,null,null,1]
== property_values
== relation_values
["o-b","l-b","o-u",0]
== object_tags
["o-a","t-1"]
["o-b","t-1"]
["o-a","t-2"]
== object_content_updates
== object_references
== search_index
== object_events
["«id12»","o-u","tag",null,null,"t-1",null,"{\"id\":\"t-1\",\"name\":\"Rouge\"}",«t»,0,null,0,null,11]
== object_types
["page","Page","Pages",null,null,1,0,0,0,null,""]
["whiteboard","Whiteboard","Whiteboards",null,null,1,0,0,0,null,""]
["task","Tâche","Tâches",null,null,1,0,0,0,null,""]
["ty-b","Beta","Beta",null,null,0,4,0,0,null,""]
== object_type_views
== sync_queue
[14,"trash","«id1»","upsert",«t»] 6a24b3c0efae8ea9
[15,"object","o-t","delete",«t»] fb1038fc54c582bf
[16,"object","o-u","delete",«t»] 48f7ab10b9b2e622
[17,"object","o-v","delete",«t»] d9efe8fc6f9326fd
[18,"object","tpl","delete",«t»] dbab68a1f3eb2bdc
[19,"trash","«id3»","upsert",«t»] 2da7644bd1ee775c
[20,"trash","«id6»","upsert",«t»] 689992e7ac7a9bb3
[21,"trash","«id8»","upsert",«t»] 3d48ce136ffeb726
[22,"trash","«id10»","upsert",«t»] 2312f94e18adf395
[23,"object_type","ty-a","delete",«t»] 4651c1430f03f1b4
)rows";

// The undo brings back o-t, o-u, o-v and tpl but leaves o-s in the trash, since the deletion had
// only rewritten its entry. That entry is turned back too: its value points to d-1 again and its
// list of local definitions is empty, so the copy made by the deletion is gone. The same holds for
// the restored objects, whose values use d-1 and d-2 under their original ids, while
// property_definitions has no leftover copies. The truly local l-t and l-u return with their
// owners and their old positions, 0 and 1.
inline constexpr std::string_view kUndoneAlone = R"rows(== trash
["«id1»","o-s","{\"snapshot_version\":6,\"object\":{\"id\":\"o-s\",\"object_type_id\":\"ty-a\",\"name\":\"nom o-s\",\"icon\":null,\"is_template\":false,\"template_target_type_id\":null,\"created_at\":«t»,\"updated_at\":«t»,\"created_by\":null,\"updated_by\":null},\"property_values\":[{\"object_id\":\"o-s\",\"property_definition_id\":\"d-1\",\"value\":\"\\\"o-s\\\"\"}],\"relation_values\":[],\"local_definitions\":[],\"tags\":[],\"content_pending\":false,\"children\":[]}",«t»,"p"]
== objects
["o-a","page","nom o-a",null,0,null,«t»,«t»,null,null]
["o-b","page","nom o-b",null,0,null,«t»,«t»,null,null]
["o-c","page","nom o-c",null,0,null,«t»,«t»,null,null]
["o-d","page","nom o-d",null,0,null,«t»,«t»,null,null]
["o-x","page","nom o-x",null,0,null,«t»,«t»,null,null]
["wb","whiteboard","nom wb",null,0,null,«t»,«t»,null,null]
["task-1","task","nom task-1",null,0,null,«t»,«t»,null,null]
["o-t","ty-a","nom o-t",null,0,null,«t»,«t»,null,"p"]
["o-u","ty-a","nom o-u",null,0,null,«t»,«t»,null,"p"]
["o-v","ty-a","nom o-v",null,0,null,«t»,«t»,null,"p"]
["tpl","ty-a","nom tpl",null,1,"ty-a",«t»,«t»,null,"p"]
== tree_entries
["o-a","object",null,0]
["o-b","object",null,1]
["o-c","object",null,2]
["wb","object",null,3]
["o-d","object","o-a",0]
["o-u","object",null,4]
["o-v","object","o-a",1]
== property_definitions
["l-1",null,"o-b","l-1","text","single",0,0,null,null,null,0]
["l-b",null,"o-b","l-b","relation","single",0,0,null,null,null,1]
["d-1","ty-a",null,"d-1","text","single",0,0,null,null,null,0]
["d-2","ty-a",null,"d-2","multi_select","single",0,0,null,null,null,1]
["l-t",null,"o-t","l-t","text","single",0,0,null,null,null,0]
["l-u",null,"o-u","l-u","relation","single",0,0,null,null,null,1]
== property_values
["o-t","d-1","\"x\""]
["o-t","d-2","[\"red\"]"]
["o-u","d-1","\"o-u\""]
["o-v","d-1","\"o-v\""]
["tpl","d-1","\"tpl\""]
== relation_values
["o-b","l-b","o-u",0]
["o-u","l-u","o-a",0]
== object_tags
["o-a","t-1"]
["o-b","t-1"]
["o-a","t-2"]
["o-u","t-1"]
== object_content_updates
[2,"o-u","454 octets",«t»,null,0]
== object_references
== search_index
["o-t","nom o-t",«t»]
["o-u","nom o-u\nvoir \n et \nobj-c\n",«t»]
["o-v","nom o-v",«t»]
== object_events
["«id2»","o-u","tag",null,null,"t-1",null,"{\"id\":\"t-1\",\"name\":\"Rouge\"}",«t»,0,null,0,null,8]
["«id3»","o-t","name",null,null,null,null,"\"nom o-t\"",«t»,0,null,1,null,27]
["«id4»","o-t","property","d-1","d-1",null,null,"\"x\"",«t»,0,null,1,null,27]
["«id5»","o-t","property","d-2","d-2",null,null,"[\"red\"]",«t»,0,null,1,null,27]
["«id6»","o-u","name",null,null,null,null,"\"nom o-u\"",«t»,0,null,1,null,27]
["«id7»","o-u","property","d-1","d-1",null,null,"\"o-u\"",«t»,0,null,1,null,27]
["«id8»","o-u","relation","l-u","l-u","o-a",null,"{\"id\":\"o-a\",\"name\":\"nom o-a\"}",«t»,0,null,1,null,27]
["«id9»","o-u","tag",null,null,"t-1",null,"{\"id\":\"t-1\",\"name\":\"Rouge\"}",«t»,0,null,1,null,27]
["«id10»","o-v","name",null,null,null,null,"\"nom o-v\"",«t»,0,null,1,null,27]
["«id11»","o-v","property","d-1","d-1",null,null,"\"o-v\"",«t»,0,null,1,null,27]
["«id12»","tpl","name",null,null,null,null,"\"nom tpl\"",«t»,0,null,1,null,27]
["«id13»","tpl","property","d-1","d-1",null,null,"\"tpl\"",«t»,0,null,1,null,27]
== object_types
["page","Page","Pages",null,null,1,0,0,0,null,""]
["whiteboard","Whiteboard","Whiteboards",null,null,1,0,0,0,null,""]
["task","Tâche","Tâches",null,null,1,0,0,0,null,""]
["ty-b","Beta","Beta",null,null,0,4,0,0,null,""]
["ty-a","Alpha","Alpha",null,null,0,3,0,0,null,""]
== object_type_views
["v-1","ty-a","Tableau","table","{}",0]
== sync_queue
[21,"object_type","ty-a","upsert",«t»] 0b7d9b02c26a4136
[22,"property_definition","d-1","upsert",«t»] 8db2fe8d01d37bb5
[23,"property_definition","d-2","upsert",«t»] 745189ea944f30c6
[24,"object_type_view","v-1","upsert",«t»] 34005ce277700411
[25,"trash","«id1»","upsert",«t»] 14b1aaed3188ec9d
[26,"object","o-t","upsert",«t»] 33ef96245b56e072
[27,"property_definition","l-t","upsert",«t»] 3b9bdd7eda081355
[28,"property_values","o-t","set",«t»] 218b04e06a184dc5
[29,"object","o-u","upsert",«t»] eb2c38cbdb0016bc
[30,"property_definition","l-u","upsert",«t»] fb72df0d59c5713c
[31,"property_values","o-u","set",«t»] 25eecdffb7aabc4c
[32,"tree_entry","o-u","upsert",«t»] d6e4e90f231c10c2
[33,"object","o-v","upsert",«t»] bfa4be588f7093fa
[34,"property_values","o-v","set",«t»] 775e180b4359414d
[35,"tree_entry","o-v","upsert",«t»] 8f31999985de093a
[36,"object","tpl","upsert",«t»] b19e67d8e81f525e
[37,"property_values","tpl","set",«t»] 95f303218b447340
[38,"trash","«id14»","delete",«t»] 39046c9096c0ebab
[39,"trash","«id15»","delete",«t»] 4eda57d9e78d0e4d
[40,"trash","«id16»","delete",«t»] 9c9e5621049c34bb
[41,"trash","«id17»","delete",«t»] 7c55c9fcb4aef2d0
)rows";

// Both children are back under o-u, o-v at 0 and o-c at 1. For o-v this differs from its snapshot
// in kDeletedNested, which has a null parent and position 4, and o-c has no snapshot at all since
// it was never in the trash. Restoring each entry from its snapshot alone would leave both at the
// root, so these two rows check that the undo also reverses the moves made while o-u was being
// deleted. Root positions return to 0, 1, 3 and 4, with the gap at 2 left as it is.
inline constexpr std::string_view kUndoneNested = R"rows(== trash
["«id1»","o-s","{\"snapshot_version\":6,\"object\":{\"id\":\"o-s\",\"object_type_id\":\"ty-a\",\"name\":\"nom o-s\",\"icon\":null,\"is_template\":false,\"template_target_type_id\":null,\"created_at\":«t»,\"updated_at\":«t»,\"created_by\":null,\"updated_by\":null},\"property_values\":[{\"object_id\":\"o-s\",\"property_definition_id\":\"d-1\",\"value\":\"\\\"o-s\\\"\"}],\"relation_values\":[],\"local_definitions\":[],\"tags\":[],\"content_pending\":false,\"children\":[]}",«t»,"p"]
== objects
["o-a","page","nom o-a",null,0,null,«t»,«t»,null,null]
["o-b","page","nom o-b",null,0,null,«t»,«t»,null,null]
["o-c","page","nom o-c",null,0,null,«t»,«t»,null,null]
["o-d","page","nom o-d",null,0,null,«t»,«t»,null,null]
["o-x","page","nom o-x",null,0,null,«t»,«t»,null,null]
["wb","whiteboard","nom wb",null,0,null,«t»,«t»,null,null]
["task-1","task","nom task-1",null,0,null,«t»,«t»,null,null]
["o-t","ty-a","nom o-t",null,0,null,«t»,«t»,null,"p"]
["o-u","ty-a","nom o-u",null,0,null,«t»,«t»,null,"p"]
["o-v","ty-a","nom o-v",null,0,null,«t»,«t»,null,"p"]
["tpl","ty-a","nom tpl",null,1,"ty-a",«t»,«t»,null,"p"]
== tree_entries
["o-a","object",null,0]
["o-b","object",null,1]
["o-c","object","o-u",1]
["wb","object",null,3]
["o-d","object","o-a",0]
["o-u","object",null,4]
["o-v","object","o-u",0]
== property_definitions
["l-1",null,"o-b","l-1","text","single",0,0,null,null,null,0]
["l-b",null,"o-b","l-b","relation","single",0,0,null,null,null,1]
["d-1","ty-a",null,"d-1","text","single",0,0,null,null,null,0]
["d-2","ty-a",null,"d-2","multi_select","single",0,0,null,null,null,1]
["l-t",null,"o-t","l-t","text","single",0,0,null,null,null,0]
["l-u",null,"o-u","l-u","relation","single",0,0,null,null,null,1]
== property_values
["o-t","d-1","\"x\""]
["o-t","d-2","[\"red\"]"]
["o-u","d-1","\"o-u\""]
["o-v","d-1","\"o-v\""]
["tpl","d-1","\"tpl\""]
== relation_values
["o-b","l-b","o-u",0]
["o-u","l-u","o-a",0]
== object_tags
["o-a","t-1"]
["o-b","t-1"]
["o-a","t-2"]
["o-u","t-1"]
== object_content_updates
[2,"o-u","454 octets",«t»,null,0]
== object_references
== search_index
["o-t","nom o-t",«t»]
["o-u","nom o-u\nvoir \n et \nobj-c\n",«t»]
["o-v","nom o-v",«t»]
== object_events
["«id2»","o-u","tag",null,null,"t-1",null,"{\"id\":\"t-1\",\"name\":\"Rouge\"}",«t»,0,null,0,null,11]
["«id3»","o-t","name",null,null,null,null,"\"nom o-t\"",«t»,0,null,1,null,30]
["«id4»","o-t","property","d-1","d-1",null,null,"\"x\"",«t»,0,null,1,null,30]
["«id5»","o-t","property","d-2","d-2",null,null,"[\"red\"]",«t»,0,null,1,null,30]
["«id6»","o-u","name",null,null,null,null,"\"nom o-u\"",«t»,0,null,1,null,30]
["«id7»","o-u","property","d-1","d-1",null,null,"\"o-u\"",«t»,0,null,1,null,30]
["«id8»","o-u","relation","l-u","l-u","o-a",null,"{\"id\":\"o-a\",\"name\":\"nom o-a\"}",«t»,0,null,1,null,30]
["«id9»","o-u","tag",null,null,"t-1",null,"{\"id\":\"t-1\",\"name\":\"Rouge\"}",«t»,0,null,1,null,30]
["«id10»","o-v","name",null,null,null,null,"\"nom o-v\"",«t»,0,null,1,null,30]
["«id11»","o-v","property","d-1","d-1",null,null,"\"o-v\"",«t»,0,null,1,null,30]
["«id12»","tpl","name",null,null,null,null,"\"nom tpl\"",«t»,0,null,1,null,30]
["«id13»","tpl","property","d-1","d-1",null,null,"\"tpl\"",«t»,0,null,1,null,30]
== object_types
["page","Page","Pages",null,null,1,0,0,0,null,""]
["whiteboard","Whiteboard","Whiteboards",null,null,1,0,0,0,null,""]
["task","Tâche","Tâches",null,null,1,0,0,0,null,""]
["ty-b","Beta","Beta",null,null,0,4,0,0,null,""]
["ty-a","Alpha","Alpha",null,null,0,3,0,0,null,""]
== object_type_views
["v-1","ty-a","Tableau","table","{}",0]
== sync_queue
[24,"object_type","ty-a","upsert",«t»] 0b7d9b02c26a4136
[25,"property_definition","d-1","upsert",«t»] 8db2fe8d01d37bb5
[26,"property_definition","d-2","upsert",«t»] 745189ea944f30c6
[27,"object_type_view","v-1","upsert",«t»] 34005ce277700411
[28,"trash","«id1»","upsert",«t»] 14b1aaed3188ec9d
[29,"object","o-t","upsert",«t»] 33ef96245b56e072
[30,"property_definition","l-t","upsert",«t»] 3b9bdd7eda081355
[31,"property_values","o-t","set",«t»] 218b04e06a184dc5
[32,"object","o-u","upsert",«t»] eb2c38cbdb0016bc
[33,"property_definition","l-u","upsert",«t»] fb72df0d59c5713c
[34,"property_values","o-u","set",«t»] 25eecdffb7aabc4c
[35,"tree_entry","o-u","upsert",«t»] d6e4e90f231c10c2
[36,"object","o-v","upsert",«t»] bfa4be588f7093fa
[37,"property_values","o-v","set",«t»] 775e180b4359414d
[38,"tree_entry","o-v","upsert",«t»] ff87c6eebac60934
[39,"object","o-c","upsert",«t»] c9e86e3a5d179283
[40,"property_values","o-c","set",«t»] 4837374d7351afe6
[41,"tree_entry","o-c","upsert",«t»] 6387be8f1cbd1f50
[42,"object","o-v","upsert",«t»] bfa4be588f7093fa
[43,"property_values","o-v","set",«t»] 775e180b4359414d
[44,"tree_entry","o-v","upsert",«t»] ff87c6eebac60934
[45,"object","tpl","upsert",«t»] b19e67d8e81f525e
[46,"property_values","tpl","set",«t»] 95f303218b447340
[47,"trash","«id14»","delete",«t»] 39046c9096c0ebab
[48,"trash","«id15»","delete",«t»] 4eda57d9e78d0e4d
[49,"trash","«id16»","delete",«t»] 9c9e5621049c34bb
[50,"trash","«id17»","delete",«t»] 7c55c9fcb4aef2d0
)rows";

}  // namespace ombrel::app::type_deletion_expected
