// The rollback that undoes exactly what the run's record (InstallRun, engine/install_run.h)
// says it did. Below the run and the rooms it calls: they write the record, and any of them
// may roll back.
#pragma once

#include <stdio.h>

// Writes the path of row's target file in the destination folder into output.
void TargetPath(char* output, int row);

// Deletes a file, trying once more when the first attempt fails.
int DeleteTwice(const char* path);

// Closes a stream if it is open and forgets it.
void CloseStream(FILE** stream);

// Deletes the temporary file if this run made it; one that another installer holds under
// the same name is not ours to delete.
void DeleteTempFile(void);

// Closes the run's files and undoes what it did: its target files go, earlier files come
// back from the backup folder, a destination folder it created is removed.
void AbandonRun(void);
