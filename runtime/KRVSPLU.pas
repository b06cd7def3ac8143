{ Solver runtime: sparse LU factors of the diagonal blocks of the ordered Jacobian, left-looking with threshold partial pivoting, and solves with them. }
unit KRVSPLU;

{ A block is factored column by column in the ordering's own column order
  (Gilbert and Peierls): column J is solved against the factors of the
  columns before it, visiting only the factor columns its nonzeros reach,
  and its pivot is then chosen among the rows not yet pivotal. The ordering
  puts every torn column last in the group it was torn from, so a tear that
  only closes a small cycle is eliminated within that cycle and the work
  and fill follow the coupling that is really there: a chain or a ring of
  small cycles costs time and memory in proportion to its size, with one
  dense column for a tear that spans the block. A block whose substitution
  breaks down is simply pivoted. The diagonal row is kept as pivot while it
  is within PivotTol of the best row (each row measured against its own
  largest entry), so that the factors keep the ordering's sparsity.

  Rows and columns are the matrix's positions, 0-based; the blocks must be
  factored in position order, each once per factorization. }

{$MODE Delphi}

interface

type
  TSparseLu = record
    { L's column of pivot step K (its original rows, the multipliers) at
      LStart[K] .. LStart[K + 1] - 1; U's column J (pivot steps above J) at
      UStart[J] ..; the pivot value of step K is Pivot[K], its row PivotRow[K]. }
    LStart, LRow, UStart, URow, PivotRow: array of LONGINT;
    LVal, UVal, Pivot: array of DOUBLE;
    LUsed, UUsed: LONGINT;
    { Work space, one slot a row: the column being solved, each row's pivot
      step (-1 while it has none), the column that last visited a row, the
      depth-first search's stack and its place in each factor column, the
      reached pivot steps and the candidate rows. }
    X: array of DOUBLE;
    StepOf, Seen, Stack, Next, Reach, Cand: array of LONGINT;
  end;

{ Sizes the work space for N positions and forgets any factors. }
procedure SparseLuPrepare(var F: TSparseLu; N: LONGINT);

{ Forgets the factors, before the first block of a new factorization. }
procedure SparseLuRestart(var F: TSparseLu);

{ Factors the block First..Last of the matrix given by columns (the rows of
  column C at ColRow[ColStart[C] ..], its values at Value[ColEntry[..]]);
  entries outside the block are passed over. RowMax holds each row's
  largest magnitude. False when the block is singular: no row left is above
  PivotRatio of its own largest entry. }
function SparseLuFactor(var F: TSparseLu; First, Last: LONGINT;
  const ColStart, ColRow, ColEntry: array of LONGINT;
  const Value, RowMax: array of DOUBLE): BOOLEAN;

{ Solves A * X = -G for the whole block lower-triangular matrix whose
  blocks BlockFirst[B]..BlockLast[B] are factored: block by block, each
  row's right-hand side less the entries left of its block (row P's
  entries at RowStart[P] .. RowInner[P] - 1, columns RowCol, values Value)
  times the solution so far. R is work space, one slot a row. }
procedure SparseLuSolve(const F: TSparseLu; const BlockFirst, BlockLast,
  RowStart, RowInner, RowCol: array of LONGINT; const Value, G: array of DOUBLE;
  var R, X: array of DOUBLE);

const
  { The smallest pivot, relative to its row's largest entry. }
  PivotRatio = 1.0E-12;
  { The diagonal stays the pivot while it is at least this part of the best. }
  PivotTol = 1.0E-3;

implementation

procedure SparseLuPrepare(var F: TSparseLu; N: LONGINT);
var
  R: LONGINT;
begin
  SetLength(F.LStart, N + 1);
  SetLength(F.UStart, N + 1);
  SetLength(F.PivotRow, N);
  SetLength(F.Pivot, N);
  SetLength(F.X, N);
  SetLength(F.StepOf, N);
  SetLength(F.Seen, N);
  SetLength(F.Stack, N);
  SetLength(F.Next, N);
  SetLength(F.Reach, N);
  SetLength(F.Cand, N);
  for R := 0 to N - 1 do
    F.X[R] := 0.0;
  SparseLuRestart(F);
end;

procedure SparseLuRestart(var F: TSparseLu);
var
  R: LONGINT;
begin
  F.LUsed := 0;
  F.UUsed := 0;
  for R := 0 to High(F.Seen) do
  begin
    F.Seen[R] := -1;
    F.StepOf[R] := -1;
  end;
end;

{ Room for Count more entries in L (InL) or U, grown geometrically. }
procedure Reserve(var F: TSparseLu; InL: BOOLEAN; Count: LONGINT);
var
  Need, Room: LONGINT;
begin
  if InL then
  begin
    Need := F.LUsed + Count;
    Room := Length(F.LRow);
  end
  else
  begin
    Need := F.UUsed + Count;
    Room := Length(F.URow);
  end;
  if Need <= Room then
    Exit;
  if Room < Need div 2 then
    Room := Need
  else
    Room := Need + Need div 2;
  if InL then
  begin
    SetLength(F.LRow, Room);
    SetLength(F.LVal, Room);
  end
  else
  begin
    SetLength(F.URow, Room);
    SetLength(F.UVal, Room);
  end;
end;

{ Every pivot step that column J reaches from the pivotal row R, after the
  steps it depends on: a depth-first search through L's columns, kept on
  an explicit stack (a chain of cycles is as deep as the block is long).
  Reached rows not yet pivotal join the candidates. Top counts down as the
  finished steps are put into Reach[Top ..]. }
procedure SearchFrom(var F: TSparseLu; J, R: LONGINT; var Top, NCand: LONGINT);
var
  Depth, K, P, Q: LONGINT;
begin
  F.Seen[R] := J;
  Depth := 0;
  F.Stack[0] := F.StepOf[R];
  F.Next[0] := F.LStart[F.StepOf[R]];
  repeat
    K := F.Stack[Depth];
    P := F.Next[Depth];
    { The next row of L's column K not yet seen by this column. }
    while P < F.LStart[K + 1] do
    begin
      Q := F.LRow[P];
      Inc(P);
      if F.Seen[Q] = J then
        Continue;
      F.Seen[Q] := J;
      if F.StepOf[Q] < 0 then
      begin
        F.Cand[NCand] := Q;
        Inc(NCand);
        Continue;
      end;
      { A pivotal row: its step first. }
      F.Next[Depth] := P;
      Inc(Depth);
      F.Stack[Depth] := F.StepOf[Q];
      F.Next[Depth] := F.LStart[F.StepOf[Q]];
      P := -1;
      Break;
    end;
    if P < 0 then
      Continue;
    Dec(Top);
    F.Reach[Top] := K;
    Dec(Depth);
  until Depth < 0;
end;

function SparseLuFactor(var F: TSparseLu; First, Last: LONGINT;
  const ColStart, ColRow, ColEntry: array of LONGINT;
  const Value, RowMax: array of DOUBLE): BOOLEAN;
var
  J, K, P, Q, R, Top, NCand, Best, Chosen: LONGINT;
  U, Piv, Ratio, BestRatio, DiagRatio: DOUBLE;
  Xp, LVal: PDouble;
  LRow: PLongint;
begin
  Assert((First >= 0) and (Last >= First) and (Last < Length(F.X)));
  for J := First to Last do
  begin
    F.LStart[J] := F.LUsed;
    F.UStart[J] := F.UUsed;
    { The column's values, then what they reach: the candidates, and in
      Reach[Top ..] the pivot steps in an order that each depends only on
      those before it. }
    Top := Last - First + 1;
    NCand := 0;
    for P := ColStart[J] to ColStart[J + 1] - 1 do
    begin
      R := ColRow[P];
      if R <= Last then
        F.X[R] := Value[ColEntry[P]];
    end;
    for P := ColStart[J] to ColStart[J + 1] - 1 do
    begin
      R := ColRow[P];
      if (R > Last) or (F.Seen[R] = J) then
        Continue;
      Assert(R >= First);
      if F.StepOf[R] >= 0 then
        SearchFrom(F, J, R, Top, NCand)
      else
      begin
        F.Seen[R] := J;
        F.Cand[NCand] := R;
        Inc(NCand);
      end;
    end;
    { U's column: the reached steps in order, each one's multiples of its
      L column taken off the rows below it. }
    Reserve(F, False, Last - First + 1 - Top);
    { The update through plain pointers: where the coupling is dense this
      is the factorization's inner loop. }
    Xp := PDouble(F.X);
    LRow := PLongint(F.LRow);
    LVal := PDouble(F.LVal);
    for P := Top to Last - First do
    begin
      K := F.Reach[P];
      R := F.PivotRow[K];
      U := Xp[R];
      Xp[R] := 0.0;
      if U = 0.0 then
        Continue;
      F.URow[F.UUsed] := K;
      F.UVal[F.UUsed] := U;
      Inc(F.UUsed);
      for Q := F.LStart[K] to F.LStart[K + 1] - 1 do
        Xp[LRow[Q]] := Xp[LRow[Q]] - LVal[Q] * U;
    end;
    { The pivot: the diagonal row while it is near the best. A ratio that
      is not a number is never chosen. }
    Best := -1;
    BestRatio := 0.0;
    DiagRatio := -1.0;
    for P := 0 to NCand - 1 do
    begin
      R := F.Cand[P];
      if RowMax[R] > 0.0 then
        Ratio := Abs(F.X[R]) / RowMax[R]
      else
        Ratio := 0.0;
      if Ratio > BestRatio then
      begin
        BestRatio := Ratio;
        Best := R;
      end;
      if R = J then
        DiagRatio := Ratio;
    end;
    if (DiagRatio > PivotRatio) and (DiagRatio >= PivotTol * BestRatio) then
      Chosen := J
    else if BestRatio > PivotRatio then
      Chosen := Best
    else
      Chosen := -1;
    if Chosen < 0 then
    begin
      for P := 0 to NCand - 1 do
        F.X[F.Cand[P]] := 0.0;
      F.LStart[J + 1] := F.LUsed;
      F.UStart[J + 1] := F.UUsed;
      Exit(False);
    end;
    Piv := F.X[Chosen];
    F.Pivot[J] := Piv;
    F.PivotRow[J] := Chosen;
    F.StepOf[Chosen] := J;
    F.X[Chosen] := 0.0;
    Reserve(F, True, NCand);
    for P := 0 to NCand - 1 do
    begin
      R := F.Cand[P];
      if (R <> Chosen) and (F.X[R] <> 0.0) then
      begin
        F.LRow[F.LUsed] := R;
        F.LVal[F.LUsed] := F.X[R] / Piv;
        Inc(F.LUsed);
      end;
      F.X[R] := 0.0;
    end;
  end;
  F.LStart[Last + 1] := F.LUsed;
  F.UStart[Last + 1] := F.UUsed;
  Result := True;
end;

procedure SparseLuSolve(const F: TSparseLu; const BlockFirst, BlockLast,
  RowStart, RowInner, RowCol: array of LONGINT; const Value, G: array of DOUBLE;
  var R, X: array of DOUBLE);
var
  B, First, Last, K, P: LONGINT;
  Y: DOUBLE;
  { The arrays through plain pointers: this is the solver's inner loop,
    run once or twice a time step over every entry and factor. }
  LStart, LRow, UStart, URow, PivotRow, RStart, RInner, RCol: PLongint;
  LVal, UVal, Pivot, Val, Rhs, Sol, Res: PDouble;
begin
  Assert((Length(R) >= Length(F.X)) and (Length(X) >= Length(F.X)) and (Length(G) >= Length(F.X)));
  if Length(BlockFirst) = 0 then
    Exit;
  LStart := PLongint(F.LStart);
  LRow := PLongint(F.LRow);
  UStart := PLongint(F.UStart);
  URow := PLongint(F.URow);
  PivotRow := PLongint(F.PivotRow);
  LVal := PDouble(F.LVal);
  UVal := PDouble(F.UVal);
  Pivot := PDouble(F.Pivot);
  RStart := @RowStart[0];
  RInner := @RowInner[0];
  RCol := @RowCol[0];
  Val := @Value[0];
  Rhs := @R[0];
  Sol := @X[0];
  Res := @G[0];
  for B := 0 to High(BlockFirst) do
  begin
    First := BlockFirst[B];
    Last := BlockLast[B];
    for K := First to Last do
    begin
      Y := -Res[K];
      for P := RStart[K] to RInner[K] - 1 do
        Y := Y - Val[P] * Sol[RCol[P]];
      Rhs[K] := Y;
    end;
    { L, step by step, its results by pivot step into X; then U, column
      by column from the last. }
    for K := First to Last do
    begin
      Y := Rhs[PivotRow[K]];
      Sol[K] := Y;
      if Y <> 0.0 then
        for P := LStart[K] to LStart[K + 1] - 1 do
          Rhs[LRow[P]] := Rhs[LRow[P]] - LVal[P] * Y;
    end;
    for K := Last downto First do
    begin
      Y := Sol[K] / Pivot[K];
      Sol[K] := Y;
      if Y <> 0.0 then
        for P := UStart[K] to UStart[K + 1] - 1 do
          Sol[URow[P]] := Sol[URow[P]] - UVal[P] * Y;
    end;
  end;
end;

end.
